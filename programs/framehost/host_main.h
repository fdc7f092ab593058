// The entry of every frame host: command line, folders, crash folder, the decoder's start and the connect-back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AdvNetImpBase;
class AdvNetServer;

struct FrameHostCommandLine {
  int port = 55500;
  std::string identifier = "hearme";
};
/// "-l PORT ID" groups, the last one winning; a "-l" without two arguments after it and anything else are ignored.
FrameHostCommandLine ParseFrameHostCommandLine(const std::vector<std::string>& arguments);

/// The user folders of the host, made as the main program makes them: the application data, logs and caches folders
/// (one folder when MORAVELLE_USER_FOLDER is set), "LUTs" and the crash folder "sentry", which only the user may
/// enter. Empty on failure, with the reason in `why`.
std::string SetUpFrameHostFolders(std::string* why);

using DecoderFactory = std::function<std::unique_ptr<AdvNetImpBase>(AdvNetServer* server)>;
/// Runs the host to the end of its connection. Always 0, also when the decoder can't start or nothing listens.
int FrameHostMain(const std::vector<std::string>& arguments, const DecoderFactory& makeDecoder);
