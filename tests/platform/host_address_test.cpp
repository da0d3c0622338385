#include "platform/host_address.h"
#include "platform/platform_error.h"

#include <gtest/gtest.h>

namespace {

using velna::platform::PlatformError;
using velna::platform::ResolveIPv4;

// A dotted address reads in decimal, as the main window reads it, whatever zeros pad its
// fields; the other numeric forms that the system's resolver would read (octal, hexadecimal,
// fewer fields, one number) name no host; a name still resolves.
TEST(ResolveIPv4, readsDottedAddressesInDecimalAndRefusesTheSystemsOtherNumericForms) {
    struct Case {
        const char* text;
        const char* address; // nullptr: "Host not found: <text>"
    };
    const Case cases[] = {
        {"192.168.2.3", "192.168.2.3"},
        {"192.168.001.010", "192.168.1.10"},
        {"127.000.000.0010", "127.0.0.10"},
        {"010.008.009.255", "10.8.9.255"},
        {" 10.0.0.1 ", "10.0.0.1"},
        {"localhost", "127.0.0.1"},
        {"192.168.2.300", nullptr},
        {"192.168.1", nullptr},
        {"10.1", nullptr},
        {"3232235786", nullptr},
        {"192.168.1.1.1", nullptr},
        {"192..1.1", nullptr},
        {"0x7f.0.0.1", nullptr},
        {"0x7f000001", nullptr},
        {"::1", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.address != nullptr) {
            EXPECT_EQ(ResolveIPv4(QString::fromLatin1(c.text)).toString().toStdString(), c.address);
            continue;
        }
        try {
            const QHostAddress address = ResolveIPv4(QString::fromLatin1(c.text));
            ADD_FAILURE() << "resolved to " << address.toString().toStdString();
        } catch (const PlatformError& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Host not found: ") + c.text);
        }
    }
}

} // namespace
