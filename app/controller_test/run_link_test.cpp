#include "app/controller_test/run_link_test.h"

#include "app/controller_test/u_LinkTest.h"
#include "app/controller_test/u_PortTest.h"
#include "app/controller_test/u_selectTest.h"
#include "platform/dialogs.h"

void RunLinkTest(TfmSelectTest& chooser, TfmLinkTest& linkTest, Tport_test& portTest,
                 bool serialAllowed) {
    const velna::TestKind linkTestChoice = chooser.SelectTestKind(serialAllowed);
    if (linkTestChoice == velna::TestKind::tkSerialPort) {
        portTest.ShowModal();
        return;
    }
    linkTest.PrepareLinkTest(linkTestChoice);
    velna::platform::dialogs().runModal(linkTest);
}
