#pragma once

class TfmSelectTest;
class TfmLinkTest;
class Tport_test;

// "Link Test" of the main window: the chooser (its "Serial Port" only when the Attached
// Media is "RS232"), then the chosen test, modally. The chooser keeps the last choice; a
// kept serial test that is not offered now runs nothing.
void RunLinkTest(TfmSelectTest& chooser, TfmLinkTest& linkTest, Tport_test& portTest,
                 bool serialAllowed);
