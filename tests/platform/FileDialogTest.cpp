// The common open and save dialogs, answered as the user would answer them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/CommonDialogs.h"
#include "platform/testing/Testing.h"

using namespace platform::testing;

namespace {

// Description and pattern pairs, each part nul-terminated and the list ended by an extra nul. The
// second pattern "*.*;" is passed on exactly as written, and nFilterIndex 2 counts from one.
const char kFilters[] = "MIDI files (*.midi;*.mid)\0*.midi;*.mid\0Any Files (*.*)\0*.*;\0";

struct Result {
    BOOL ok;
    DWORD error;
    std::string file;
    WORD offset, extension;
};

// An empty answer acts as Cancel. The 600-byte buffer is larger than any nMaxFile used here, so
// bufferSize alone decides what fits. initialText must fit in 600 bytes.
Result Ask(bool save, const std::string& answer, DWORD bufferSize, const char* defaultExtension, const char* initialText) {
    ClearShownFileDialogs();
    QueueFileDialogAnswer(answer);
    char buffer[600];
    strcpy(buffer, initialText);
    OPENFILENAME ofn;
    ofn.lpstrFilter = kFilters;
    ofn.nFilterIndex = 2;
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = bufferSize;
    ofn.lpstrTitle = save ? "Select Output" : "Select a file";
    ofn.lpstrInitialDir = "/tmp";
    ofn.lpstrDefExt = defaultExtension;
    ofn.Flags = OFN_HIDEREADONLY;
    BOOL ok = save ? GetSaveFileName(&ofn) : GetOpenFileName(&ofn);
    // CommDlgExtendedError is read straight after the call, before anything else can change it.
    return Result{ok, CommDlgExtendedError(), buffer, ofn.nFileOffset, ofn.nFileExtension};
}

}  // namespace

TEST(FileDialog, AnswersCancelsAndBufferLimits) {
    struct Case {
        const char* what;
        bool save;
        std::string answer;
        DWORD buffer;
        const char* defaultExtension;
        BOOL ok;
        DWORD error;
        std::string file;
        WORD offset, extension;
    };
    // Offsets are traced through the paths. "/tmp/My Music/" is 14 bytes, so the name starts at
    // 14, and "song.final." adds 11, so the extension starts at 25, after the last dot. For
    // "/tmp/take1.wav" the values are 5 and 5+6=11. A path of 5+254 bytes plus its nul fills all
    // 260 bytes, and having no dot gives an extension offset of 0; 305 bytes do not fit.
    const Case cases[] = {
        {"open a file", false, "/tmp/My Music/song.final.mid", 260, nullptr, TRUE, 0, "/tmp/My Music/song.final.mid", 14, 25},
        {"cancel keeps the buffer", false, "", 260, nullptr, FALSE, 0, "*.*", 0, 0},
        {"save with the default extension", true, "/tmp/take1", 260, "wav", TRUE, 0, "/tmp/take1.wav", 5, 11},
        {"save a name that has an extension", true, "/tmp/take1.mp3", 260, "wav", TRUE, 0, "/tmp/take1.mp3", 5, 11},
        {"a name longer than the buffer fails", false, "/tmp/" + std::string(300, 'a'), 260, nullptr, FALSE,
         FNERR_BUFFERTOOSMALL, "*.*", 0, 0},
        {"a name that just fits", false, "/tmp/" + std::string(254, 'b'), 260, nullptr, TRUE, 0, "/tmp/" + std::string(254, 'b'), 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Result r = Ask(c.save, c.answer, c.buffer, c.defaultExtension, "*.*");
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.file, c.file);
        // Offsets are compared only on success. On Cancel or on FNERR_BUFFERTOOSMALL the buffer
        // keeps its "*.*".
        if (c.ok) {
            EXPECT_EQ(r.offset, c.offset);
            EXPECT_EQ(r.extension, c.extension);
        }
        ASSERT_EQ(ShownFileDialogs().size(), 1u);
        const ShownFileDialog& shown = ShownFileDialogs()[0];
        EXPECT_EQ(shown.save, c.save);
        EXPECT_EQ(shown.title, c.save ? "Select Output" : "Select a file");
        EXPECT_EQ(shown.initialFolder, "/tmp");
        EXPECT_EQ(shown.filterIndex, 2);
        ASSERT_EQ(shown.filters.size(), 2u);
        EXPECT_EQ(shown.filters[0].first, "MIDI files (*.midi;*.mid)");
        EXPECT_EQ(shown.filters[0].second, "*.midi;*.mid");
        EXPECT_EQ(shown.filters[1].second, "*.*;");
    }
}

TEST(FileDialog, WithoutABufferThePathComesBackWhateverItsLength) {
    // Twenty folders of 200 bytes: 4,000 bytes, every name within the file system's 255.
    std::string deep = "/tmp";
    // Each folder name uses a different letter and ends in a non-ASCII character, so the path is
    // long and multi-byte.
    for (int i = 0; i < 20; ++i) deep += "/" + std::string(199, static_cast<char>('a' + i)) + "é";
    struct Case {
        const char* what;
        bool save;
        std::string answer;
        const char* defaultExtension;
        std::string path;
    };
    const Case cases[] = {
        {"open a long path", false, deep + "/song.mid", nullptr, deep + "/song.mid"},
        {"save a long path with the default extension", true, deep + "/take1", "wav", deep + "/take1.wav"},
        {"cancel", false, "", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearShownFileDialogs();
        QueueFileDialogAnswer(c.answer);
        OPENFILENAME ofn;
        ofn.lpstrFilter = kFilters;
        ofn.lpstrTitle = "Select a file";
        ofn.lpstrInitialDir = "/tmp";
        ofn.lpstrDefExt = c.defaultExtension;
        // These take no caller buffer and return the chosen path whatever its length. On Cancel
        // they return an empty string with no extended error.
        CString path = c.save ? ChooseFileToSave(ofn) : ChooseFileToOpen(ofn);
        EXPECT_EQ(path.str(), c.path);
        EXPECT_EQ(CommDlgExtendedError(), 0u);
        ASSERT_EQ(ShownFileDialogs().size(), 1u);
        EXPECT_EQ(ShownFileDialogs()[0].save, c.save);
        EXPECT_EQ(ShownFileDialogs()[0].title, "Select a file");
    }
}

// A folder that does not exist is not passed on: the dialog is shown with an empty initial folder.
TEST(FileDialog, AMissingInitialFolderLeavesTheChoiceToTheDialog) {
    ClearShownFileDialogs();
    QueueFileDialogAnswer("");
    char buffer[260] = "";
    OPENFILENAME ofn;
    ofn.lpstrFilter = kFilters;
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = sizeof(buffer);
    ofn.lpstrInitialDir = "/no/such/folder";
    EXPECT_FALSE(GetOpenFileName(&ofn));
    ASSERT_EQ(ShownFileDialogs().size(), 1u);
    EXPECT_EQ(ShownFileDialogs()[0].initialFolder, "");
    EXPECT_EQ(ShownFileDialogs()[0].title, "Open");
}
