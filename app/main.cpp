#include <unistd.h>

#include <cstdio>

#include "app/BatchRecord.h"
#include "app/BatchRender.h"
#include "app/MergeReports.h"
#include "app/ConverterApp.h"
#include "app/ProgramOptions.h"
#include "media/Background.h"
#include "media/pulse/SoundServerModel.h"
#include "platform/CommandLine.h"
#include "platform/Application.h"
#include "res/ProgramResources.h"
#include "res/ResourceIds.h"

namespace {

int Ended(int status) {
    if (media::JoinBackgroundWork(media::kBackgroundWorkMs)) return status;
    // Threads still inside a server's library: static destructors must not run under them.
    fflush(nullptr);
    _exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    // The application object lives in a library; naming it here keeps it in the program.
    if (AfxGetApp() != &theApp) return 1;
    ProgramOptions options;
    std::string error;
    if (!ParseProgramOptions(argc, argv, &options, &error)) return BadUsage(stderr, error);
    if (options.version) {
        printf("%s\n", kVersionLine);
        return 0;
    }
    if (!options.mergeReports.empty()) return RunMergeReports(options, stdout, stderr);
    // Rendering needs neither a window nor a sound server, and never meets the window.
    if (options.render) return Ended(RunBatchRender(options, stdout, stderr));
    // Recording needs a sound server but no window.
    if (options.record) return Ended(RunBatchRecord(options, stdout, stderr));

    std::string file = options.files.empty() ? std::string() : platform::AbsolutePath(options.files[0]);
    int status = platform::RunAsApplication(
        file,
        [&]() {
            theApp.m_strStartFile = file.c_str();
            RegisterProgramResources();
            // The sound server's connection starts now, so that its first snapshot is usually
            // in by the time the window lists the devices.
            media::ConnectSharedSoundServer();
            return AfxWinMain(argc, argv);
        },
        [](const std::string& f) { theApp.OpenFromLaunch(f); });
    return Ended(status);
}
