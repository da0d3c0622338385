// The network information dialog on a PC whose first adapters are not in use: one is down, one
// is up without a carrier (a wired port with its cable pulled, still holding its static address
// and its default route). The fields show the adapter that is in use; the listing still shows
// every adapter. The test runs in a private network namespace with nothing but lo (the guard
// checks that before any test) and makes veth pairs there, which lead nowhere.
#include "gui_app.h"
#include "net_info_on_the_kernel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

TEST(NetInfoAdapterInUse, theFieldsComeFromTheFirstAdapterThatIsUpWithACarrier) {
    guiApp();
    // A veth end is up with a carrier only when both ends are up.
    ipEach({
        "link add down1 type veth peer name down0",
        "addr add 10.1.0.5/24 dev down0",
        "link add unplug1 type veth peer name unplug0",
        "link set unplug0 up",
        "addr add 10.2.0.5/24 dev unplug0",
        "route add default via 10.2.0.1 dev unplug0 metric 5",
        "link add wifi1 type veth peer name wifi0",
        "link set wifi0 up",
        "link set wifi1 up",
        "addr add 10.3.0.5/24 dev wifi0",
        "route add default via 10.3.0.1 dev wifi0 metric 20",
    });
    const NetInfoShownOnce info;
    const TfmNetInfo& window = info.window;
    const velna::AdapterList& shown = info.shown;

    EXPECT_EQ(child<QLineEdit>(window, "ed_mip")->text(), "10.3.0.5");
    EXPECT_EQ(child<QLineEdit>(window, "ed_netmask")->text(), "255.255.255.0");
    EXPECT_EQ(child<QLineEdit>(window, "edRouter")->text(), "10.3.0.1");

    // In use is what the kernel says: up, with a carrier.
    std::vector<std::pair<std::string, bool>> kernel;
    for (const QJsonValue l : QJsonDocument::fromJson(ip({"-j", "link"})).array()) {
        const QJsonArray flags = l.toObject()["flags"].toArray();
        kernel.emplace_back(l.toObject()["ifname"].toString().toStdString(),
                            flags.contains(QStringLiteral("UP")) &&
                                flags.contains(QStringLiteral("LOWER_UP")));
    }
    std::vector<std::pair<std::string, bool>> listed;
    for (const velna::AdapterInfo& a : shown.adapters)
        listed.emplace_back(a.name, a.connected);
    EXPECT_EQ(listed, kernel);

    // Every adapter is listed with its addresses and routers; only the one in use gets the
    // "Subnet Mask" line of the address taken.
    const QString memo = child<QPlainTextEdit>(window, "mmInfo")->toPlainText() + '\n';
    for (const char* line :
         {"\nEthernet adapter \ndown0:\n\n\n", "IP Address. . . . . . . . . : 10.1.0.5\n",
          "\nEthernet adapter \nunplug0:\n\n\n", "IP Address. . . . . . . . . : 10.2.0.5\n",
          "Default Gateway . . . . . . : 10.2.0.1\n",
          "IP Address. . . . . . . . . : 10.3.0.5\n\nSubnet Mask . . . . . . . . : "
          "255.255.255.0\n"})
        EXPECT_TRUE(memo.contains(QString::fromLatin1(line))) << line;
    EXPECT_EQ(memo.count(QStringLiteral("Subnet Mask")), 1);
}

} // namespace
