#pragma once

#include "core/controller_test/test_kind.h"

class TfmLinkTest;
class Tport_test;

// "Link Test" of the main window, after the chooser (its "Serial Port" only when the Attached
// Media is "RS232") gave linkTestChoice: the chosen test, modally. The chooser keeps the last
// choice; a kept serial test that is not offered now runs nothing.
void RunLinkTest(velna::TestKind linkTestChoice, TfmLinkTest& linkTest, Tport_test& portTest,
                 bool serialAllowed);
