// At start-up the program finds its scripts: the shipped ones, those of folders named on the command line, and the
// user's own, so that menus, buttons and the command port can run them by title.
#include "app/shell/application.h"
#include "script/driver/script_catalogue.h"
#include "script/driver/script_verifier.h"
#include "script/lang/host.h"
#include "ui/window/features.h"

namespace {

void LoadScripts(MrvI& scene, const CommandLine& commandLine) {
  ExtraScriptFolders() = commandLine.extraScriptFolders;
  ScriptVerifier::Instance().Scan();
  FetchScripts(scene);
}

void RegisterScriptLoading() { GetShellHooks().loadScripts = LoadScripts; }
const Feature kScriptLoadingFeature(RegisterScriptLoading);

}  // namespace
