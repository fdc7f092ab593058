#pragma once

/// "Configure AIs": what AI clients of the command port may do, and the programs it starts for them. Modal.
void RunConfigureAIsPanel();
