#include "app/controller_test/run_link_test.h"

#include "app/controller_test/u_LinkTest.h"
#include "app/controller_test/u_PortTest.h"
#include "platform/dialogs.h"

void RunLinkTest(velna::TestKind linkTestChoice, TfmLinkTest& linkTest, Tport_test& portTest,
                 bool serialAllowed) {
    if (linkTestChoice == velna::TestKind::tkSerialPort) {
        // Closing the chooser keeps the choice from before; a serial test kept from "RS232"
        // is not one the chooser offered now.
        if (!serialAllowed)
            return;
        portTest.ShowModal();
        return;
    }
    linkTest.PrepareLinkTest(linkTestChoice);
    velna::platform::dialogs().runModal(linkTest);
}
