#pragma once
// What the program was asked to do on its command line.

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

struct ProgramOptions {
    bool render = false;       // --render: convert the files offline, no window
    bool record = false;       // --record: play the files and record them, no window
    bool force = false;        // --force: replace WAV files that exist
    bool version = false;      // --version
    std::string outputFolder;  // -o DIR; empty: beside each MIDI file
    std::string report;        // --report FILE; empty: none
    int jobs = 0;              // -j N; 0: one per core
    int rate = 0;              // --rate N; 0: the music's own 44100 Hz
    std::string format;        // --format: wav16, wav24, wav32f or flac; empty: wav16
    std::string loudness;      // --loudness: peak, off or a LUFS target; empty: as the window plays
    bool stems = false;        // --stems: one file per MIDI channel beside the mix
    std::string midiOutput;    // --midi-output PORT; empty: the window's choice
    std::string line;          // --line NAME; empty: the default output's monitor
    // --polyphony N. Without it the synthesiser sounds as many voices as the window's does;
    // any number given, 0 and negative ones too, is checked.
    int polyphony = kPolyphonyNotGiven;
    std::string filesFrom;     // --files-from FILE ("-": standard input); empty: none
    bool nulSeparated = false; // -0: the list's names end in NUL, not in a line's end
    std::string base;          // --base DIR; empty: the files' common parent
    std::string shard;         // --shard I/N or auto; empty: every file
    int shards = 0;            // --shards N, for --shard auto in an indexed job
    std::string mergeReports;  // --merge-reports OUT: the reports named are merged into OUT
    // --soundfont FILE, each time given, in order (a later one's instruments come first);
    // none: the window's choice.
    int split = 0;             // --split N: each song's channels over N synthesisers; 0: not given
    std::vector<std::string> soundFonts;
    std::string maxSilence;    // --max-silence S; empty: the song's own end
    std::string maxTail;       // --max-tail S; empty: what rings rings out
    std::string timeout;       // --timeout S per file; empty: none
    bool labels = false;       // --labels: NAME.notes.tsv beside each file
    bool allowSilent = false;  // --allow-silent: a silent file is no failure
    std::vector<std::string> files;

    static constexpr int kPolyphonyNotGiven = INT_MIN;
};

// The seconds a --max-silence, --max-tail or --timeout gives; 0 when the text is not a
// number of seconds above 0.
double SecondsOf(const std::string& text);

// The exit status of bad usage, as the shell's own tools use it.
constexpr int kExitBadUsage = 2;

// Tells `errors` about bad usage, as the shell's own tools do, and returns kExitBadUsage.
int BadUsage(FILE* errors, const std::string& reason);

// Parses the command line; --help is answered here (printed, then the process exits 0).
// Returns false with a short reason on bad usage.
bool ParseProgramOptions(int argc, char** argv, ProgramOptions* options, std::string* error);
