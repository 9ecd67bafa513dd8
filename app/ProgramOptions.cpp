/*
 * Reads the command line into ProgramOptions and rejects combinations and values that cannot work,
 * with the reason as text. ParseProgramOptions first lets the platform parser fill the fields
 * through a table that binds each option to one of them. It then checks, in order: --version,
 * --merge-reports on its own, the options that need a mode, the options of one mode only, window
 * mode, and finally each value's range. Each check leaves its value at the "not given" mark (0,
 * empty or false) unless the option was given. BadUsage prints such a reason the way the program
 * reports bad usage.
 */
#include "app/ProgramOptions.h"

#include <cmath>
#include <cstdlib>

#include "media/midi/MidiPlayback.h"
#include "media/midi/MidiRenderer.h"
#include "media/midi/StreamRender.h"
#include "platform/CommandLine.h"

// The whole text must be a finite number above 0 and at most 1e7: "2.5" gives 2.5, while "2s",
// "0", "-1" and "inf" all give 0, which callers treat as refused.
double SecondsOf(const std::string& text) {
    char* end = nullptr;
    double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > 1e7) return 0;
    return seconds;
}

// Prints the reason with a pointer to --help and returns the bad-usage exit code, so callers can
// return its result directly.
int BadUsage(FILE* errors, const std::string& reason) {
    fprintf(errors, "sonovert: %s\nTry 'sonovert --help' for more information.\n", reason.c_str());
    return kExitBadUsage;
}

bool ParseProgramOptions(int argc, char** argv, ProgramOptions* options, std::string* error) {
    using Kind = platform::CommandOption::Kind;
    // Each entry gives the long name, the short letter (0 for none), the kind of value, the field
    // it writes, the help text, and the argument's name for that help.
    const std::vector<platform::CommandOption> table = {
        {"render", 0, Kind::Flag, &options->render, "Convert each FILE.mid to a WAV file without a window or sound server", nullptr},
        {"record", 0, Kind::Flag, &options->record, "Play each FILE.mid on the sound server and record it, without a window", nullptr},
        {"output", 'o', Kind::Text, &options->outputFolder, "Write the WAV files into DIR (default: beside each MIDI file)", "DIR"},
        {"jobs", 'j', Kind::Integer, &options->jobs, "Convert N files at once (default: one per core)", "N"},
        {"rate", 0, Kind::Integer, &options->rate, "Synthesise at N samples a second, 22050 to 96000 (default 44100)", "N"},
        {"format", 0, Kind::Text, &options->format, "Write wav16 (the default), wav24, wav32f (float) or flac files", "KIND"},
        {"loudness", 0, Kind::Text, &options->loudness,
         "peak (loudest sample at -1 dBFS, the default), off (one level for every song) or a target in LUFS such as -23", "HOW"},
        {"soundfont", 0, Kind::Texts, &options->soundFonts,
         "Play with the SoundFont or DLS file FILE; given again, each later one's instruments come before the earlier ones' "
         "(default: the window's choice)",
         "FILE"},
        {"max-silence", 0, Kind::Text, &options->maxSilence,
         "End each song at most S seconds after its last note, whatever its end of track says (default: its own end)", "S"},
        {"max-tail", 0, Kind::Text, &options->maxTail,
         "Fade out and end what still sounds S seconds after the last note (default: it rings out)", "S"},
        {"timeout", 0, Kind::Text, &options->timeout, "Give up a file that takes longer than S seconds to render (default: none)", "S"},
        {"allow-silent", 0, Kind::Flag, &options->allowSilent,
         "A file with nothing above -60 dBFS is converted all the same (default: it makes the exit status 1)", nullptr},
        {"labels", 0, Kind::Flag, &options->labels,
         "Also write NAME.notes.tsv: each note's onset and offset, channel, program, bank, pitch, velocity, drum; the sustain pedal",
         nullptr},
        {"polyphony", 0, Kind::Integer, &options->polyphony,
         "Sound at most N voices at once, 1 to 65535 (default: the synthesiser's 256, as the window plays)", "N"},
        {"split", 0, Kind::Integer, &options->split,
         "Render each song on N cores, its channels and voices shared among N synthesisers, 1 to 64 (default 1: one, exactly as "
         "the window plays; the same N makes the same file on any machine)",
         "N"},
        {"stems", 0, Kind::Flag, &options->stems, "Also write NAME.ch01 to NAME.ch16, one file per MIDI channel that sounds", nullptr},
        {"midi-output", 0, Kind::Text, &options->midiOutput,
         "With --record, play through another synthesiser's MIDI port PORT (default: the window's choice)", "PORT"},
        {"line", 0, Kind::Text, &options->line, "With --record, record the input line NAME (default: the default output's monitor)",
         "NAME"},
        {"files-from", 0, Kind::Text, &options->filesFrom, "Also convert the files named in FILE, one a line (- reads standard input)",
         "FILE"},
        {"null", '0', Kind::Flag, &options->nulSeparated, "The names of --files-from end in a NUL byte, not in a line's end", nullptr},
        {"base", 0, Kind::Text, &options->base,
         "With -o, each output takes its input's place below DIR in the output folder (default: the files' common folder)", "DIR"},
        {"shard", 0, Kind::Text, &options->shard,
         "Convert only shard I of N (I from 0), by a hash of each name below the base; auto takes a Slurm array task's or an indexed "
         "job's",
         "I/N"},
        {"shards", 0, Kind::Integer, &options->shards, "With --shard auto in an indexed job (JOB_COMPLETION_INDEX): how many shards",
         "N"},
        {"report", 0, Kind::Text, &options->report,
         "Append a line of JSON per file to FILE: what became of it, what was measured (%s in FILE: the shard)", "FILE"},
        {"merge-reports", 0, Kind::Text, &options->mergeReports,
         "Merge the reports named into OUT: one line per input, the latest success over any failure; the failed inputs go to "
         "OUT.failed",
         "OUT"},
        {"force", 0, Kind::Flag, &options->force, "Replace WAV files that already exist", nullptr},
        {"version", 0, Kind::Flag, &options->version, "Show the program's version", nullptr},
    };
    // Shown with the help, under the usage line.
    const char* summary =
        "Without --render or --record, opens the window with FILE.mid, loaded as Open loads it.\n"
        "With --render, writes DIR/NAME.wav for each NAME.mid offline; with --record, plays each\n"
        "one on the sound server and records it. Both exit with 0 when every file was converted,\n"
        "1 when one was not (an existing WAV is kept and named, a broken file is named with its\n"
        "reason), 2 on bad usage.";
    // Names that are not options are collected into options->files: MIDI files, or for
    // --merge-reports the reports.
    if (!platform::ParseCommandLine(argc, argv, "[FILE.mid...]", summary, table, &options->files, error)) return false;
    // Sets the error only when the caller asked for one, then reports failure.
    auto refuse = [&](const char* reason) {
        if (error) *error = reason;
        return false;
    };
    // --version is accepted whatever else was given, and nothing further is checked.
    if (options->version) return true;
    // Here the positional names are the reports to merge and OUT is the option's value, so no
    // other check applies.
    if (!options->mergeReports.empty()) {
        if (options->render || options->record) return refuse("--merge-reports goes alone, with the reports to merge");
        if (options->files.empty()) return refuse("--merge-reports needs the reports to merge");
        return true;
    }
    // True when any option that picks or splits the list of inputs was given; these need a mode
    // that converts files.
    const bool collection = !options->filesFrom.empty() || options->nulSeparated || !options->base.empty() || !options->shard.empty() ||
                            options->shards != 0;
    if (collection && !options->render && !options->record)
        return refuse("--files-from, -0, --base, --shard and --shards go with --render or --record");
    if (options->nulSeparated && options->filesFrom.empty()) return refuse("-0 goes with --files-from");
    // --shards only gives the count for --shard auto, so it is refused with any other --shard
    // value.
    if (options->shards != 0 && options->shard != "auto") return refuse("--shards goes with --shard auto");
    // Reached with a negative --shards only when --shard is auto, since any other --shard was
    // refused just above.
    if (options->shards < 0) return refuse("--shards needs a number of shards of 1 or more");
    // True when any option that only the offline renderer uses was given; polyphony is compared
    // with its own not-given mark rather than with 0.
    const bool renderOnly = options->jobs != 0 || options->rate != 0 || !options->format.empty() || !options->loudness.empty() ||
                            options->stems || options->split != 0 || options->polyphony != ProgramOptions::kPolyphonyNotGiven || !options->soundFonts.empty() ||
                            !options->maxSilence.empty() || !options->maxTail.empty() || !options->timeout.empty() || options->labels ||
                            options->allowSilent;
    const bool recordOnly = !options->midiOutput.empty() || !options->line.empty();
    // Both modes given is refused before the single-mode checks, so that the message names the
    // real conflict.
    if (options->render && options->record) return refuse("--render and --record go one at a time");
    if (!options->record && recordOnly) return refuse("--midi-output and --line go with --record");
    if (!options->render && renderOnly)
        return refuse("-j, --rate, --format, --loudness, --polyphony, --soundfont, --split, --stems, --labels, --allow-silent, "
                      "--max-silence, --max-tail and --timeout go with --render");
    // Window mode: output, report and force options make no sense without a conversion, and the
    // window loads only one file.
    if (!options->render && !options->record) {
        if (!options->outputFolder.empty() || options->force || !options->report.empty())
            return refuse("-o, --report and --force go with --render or --record");
        if (options->files.size() > 1) return refuse("the window opens one file; use --render for several");
        return true;
    }
    // Files may come from the command line, from --files-from, or from both.
    if (options->files.empty() && options->filesFrom.empty())
        return refuse(options->record ? "--record needs at least one FILE.mid" : "--render needs at least one FILE.mid");
    // A jobs or rate value of 0 means not given, which leaves the defaults named in the help.
    if (options->jobs < 0) return refuse("-j needs a number of files of 1 or more");
    if (options->rate != 0 && (options->rate < 22050 || options->rate > 96000))
        return refuse("--rate needs a rate from 22050 to 96000 samples a second");
    // The format is checked here by parsing it.
    media::RenderFormat format;
    if (!options->format.empty() && !media::ParseRenderFormat(options->format, &format))
        return refuse("--format needs wav16, wav24, wav32f or flac");
    media::Loudness loudness;
    if (!options->loudness.empty() && !media::Loudness::Parse(options->loudness, &loudness))
        return refuse("--loudness needs peak, off or a loudness in LUFS from -70 to -1, such as -23");
    // Polyphony is checked against the renderer's maximum only when it was given.
    if (options->polyphony != ProgramOptions::kPolyphonyNotGiven &&
        (options->polyphony < 1 || options->polyphony > media::MidiRenderer::kMaxPolyphony))
        return refuse("--polyphony needs a number of voices from 1 to 65535");
    // A split of 0 means not given; 1 is one synthesiser.
    if (options->split < 0 || options->split > 64) return refuse("--split needs a number of synthesisers from 1 to 64");
    // Splitting the render among several synthesisers cannot be combined with writing one stem per
    // channel.
    if (options->split > 1 && options->stems) return refuse("--split and --stems go one at a time");
    // Each of the three time limits, when given, must pass SecondsOf; the first bad one names its
    // option in the error.
    for (const auto& [name, text] : {std::pair<const char*, const std::string*>{"--max-silence", &options->maxSilence},
                                     {"--max-tail", &options->maxTail},
                                     {"--timeout", &options->timeout}}) {
        if (!text->empty() && SecondsOf(*text) <= 0) {
            if (error) *error = std::string(name) + " needs a number of seconds above 0, such as 2.5";
            return false;
        }
    }
    // Every SoundFont is checked, and the first one with a problem stops the parse with its name
    // and reason.
    for (const std::string& font : options->soundFonts) {
        if (std::string problem = media::SoundFontProblem(font); !problem.empty()) {
            if (error) *error = "--soundfont " + font + ": " + problem;
            return false;
        }
    }
    // The output folder must already exist.
    if (!options->outputFolder.empty() && !platform::IsFolder(options->outputFolder)) {
        if (error) *error = "-o " + options->outputFolder + ": no such folder";
        return false;
    }
    return true;
}
