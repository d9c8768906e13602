#pragma once
// The customer plug-in step of the program's start-up (only without a launch line) and its
// closing call at exit.
#include <string>

namespace qvporthub {

class CExStartModule;
class CMainFrame;

// The application's plug-in module (made on first use, kept for the program's life).
CExStartModule& TheExStartModule();
// A kind-2 plug-in beside the program runs the customer logon (a plug-in that does not load
// stops the program with "Kelmaro.Api Load Failed! Err:%d"); otherwise a kind-1 plug-in may
// supply the unattended-start document. 0 goes on, -1 quits.
int RunCustomerPlugins(CMainFrame& frame, std::string& document);
// At exit, after a customer logon: AddLog with event 0.
void CustomerExit();

} // namespace qvporthub
