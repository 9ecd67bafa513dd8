// The capture engine in the running program: devices, input lines, the loopback search,
// the recording level and the recording chain, on sound servers of the tests' own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mainwindow/ConverterDialog.h"
#include "platform/ProfileStore.h"
#include "platform/WinApp.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiDriver.h"
#include "res/ResourceIds.h"
#include "settings/Settings.h"
#include "tests/harness/ProgramRun.h"
#include "tests/support/PrivateSoundServer.h"
#include "tests/support/ProcessFigures.h"
#include "tests/support/PulseServer.h"

using namespace platform::testing;
using harness::CloseProgram;
using harness::Entries;
using harness::RunProgram;
using harness::ScratchHome;
using harness::TextOf;

namespace {

// Turns the main window's handle back into its ConverterDialog object, so tests can call its
// members and read its fields directly.
ConverterDialog* Dialog(HWND window) { return static_cast<ConverterDialog*>(CWnd::FromHandlePermanent(window)); }

// The same store the program writes, so tests can seed values before a run and read them after it.
ProfileStore Settings() { return ProfileStore("VarnoltStudio", AfxGetApp()->m_pszAppName.str()); }

// Gives -1 when the combo box has no selection.
int Selection(HWND combo) { return static_cast<int>(SendMessage(combo, CB_GETCURSEL, 0, 0)); }

// A device as the sound server would describe it, with lines of the given kinds.
enum Kind { kInput, kMonitor, kDefaultMonitor };
// Builds a device without any server. kInput sets neither flag, kMonitor sets only isMonitor, and
// kDefaultMonitor sets both. Each name doubles as its description, so the listed entries equal the
// names.
media::CaptureDevice DeviceWithLines(const std::vector<std::pair<std::string, Kind>>& lines) {
    media::CaptureDevice device;
    device.key = "card:described";
    device.friendlyName = "Described";
    for (const auto& [name, kind] : lines) {
        media::CaptureSource source;
        source.name = name;
        source.description = name;
        source.isMonitor = kind != kInput;
        source.monitorsDefault = kind == kDefaultMonitor;
        device.sources.push_back(source);
    }
    return device;
}

}  // namespace

TEST(CaptureEngine, FindsTheLoopbackLineAtTheFirstStartAndRemembersIt) {
    ScratchHome home;
    StereoMixServer mix;
    ASSERT_TRUE(mix.Ready());
    // The server's volume scale puts full at 65536, so 0.733 becomes lround(48037.888) = 48038.
    ASSERT_TRUE(Pactl({"set-source-volume", mix.sink->Monitor(), std::to_string(static_cast<int>(std::lround(0.733 * 65536)))}));

    RunProgram([&](HWND window) {
        ConverterDialog* dialog = Dialog(window);
        HWND lines = GetDlgItem(window, IDC_INPUT_LIST);
        EXPECT_EQ(Entries(lines), std::vector<std::string>{"Monitor of Stereo Mix"});
        EXPECT_EQ(Selection(lines), 0);
        // The search succeeded in this very run, so the input list is hidden at once.
        EXPECT_FALSE(IsWindowVisible(lines)) << "found at once: the list hides in this very run";
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, IDC_DEVICE_LIST))) << "one device";
        // A global the program sets to 1 once it has found the loopback line.
        EXPECT_EQ(nSearchFlag, 1);
        ASSERT_TRUE(dialog->m_device);
        EXPECT_EQ(dialog->ChosenLine(), &dialog->m_device->sources[0]) << "the line recorded";
        // The slider runs 0 to 200 for 0 to full volume, and a fraction is dropped: 0.733 × 200 =
        // 146.6 shows as 146.
        EXPECT_EQ(SendMessage(GetDlgItem(window, IDC_LEVEL), TBM_GETPOS, 0, 0), 146) << "0.733 of the level shows as 146";
        CloseProgram(window);
    });
    // Both values are saved under "Option" when the program closes; index 0 is the monitor line.
    EXPECT_EQ(Settings().GetInt("Option", "nSearchFlag", -1), 1);
    EXPECT_EQ(Settings().GetInt("Option", "nCapturePinIndex", -1), 0);
    // On the second start the saved flag alone keeps the list hidden.
    RunProgram([&](HWND window) {
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, IDC_INPUT_LIST))) << "the next start hides it too";
        CloseProgram(window);
    });
}

TEST(CaptureEngine, LoopbackSearchByWhatTheLinesRecord) {
    struct Case {
        std::vector<std::pair<std::string, Kind>> lines;
        int found;  // -1: no line matches
    };
    // What the sound server says decides: the default output's monitor first, then another
    // monitor; an input is never taken for the loopback line by its name.
    const Case cases[] = {
        {{{"Built-in Stereo Microphone", kInput}, {"Monitor of HDMI", kMonitor}, {"Monitor of Speakers", kDefaultMonitor}}, 2},
        {{{"Built-in Stereo Microphone", kInput}, {"Monitor of HDMI", kMonitor}, {"Monitor of Analog", kMonitor}}, 1},
        {{{"Monitor of Speakers", kDefaultMonitor}, {"Monitor of Speakers 2", kDefaultMonitor}}, 0},
        {{{"Stereo Mix", kInput}, {"Wave Out Mix", kInput}, {"What U Hear", kInput}}, -1},
        {{}, -1},
        // A name longer than any fixed buffer is listed whole.
        {{{"Monitor of " + std::string(300, 'x'), kDefaultMonitor}}, 0},
    };
    ScratchHome home;
    RunProgram([&](HWND window) {
        ConverterDialog* dialog = Dialog(window);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.lines.empty() ? std::string("no lines") : c.lines.front().first + " ... " + c.lines.back().first);
            media::CaptureDevice device = DeviceWithLines(c.lines);
            std::vector<std::string> names;
            for (const auto& line : c.lines) names.push_back(line.first);
            // Clearing the flag makes ListInputLines search again for every case.
            nSearchFlag = 0;
            // The index 7 lies outside every case's list, so finding it unchanged proves no line
            // was picked.
            nCapturePinIndex = 7;  // the saved line, kept when nothing matches
            dialog->ListInputLines(device, dialog->m_comboInputLines);
            // Every line is listed in the server's order, whatever the search found.
            EXPECT_EQ(Entries(GetDlgItem(window, IDC_INPUT_LIST)), names);
            EXPECT_EQ(nSearchFlag, c.found >= 0 ? 1 : 0);
            EXPECT_EQ(nCapturePinIndex, c.found >= 0 ? c.found : 7);
            // Once found, the search never runs again.
            if (c.found >= 0) {
                // With the flag now 1, the index 5 surviving the second call proves the search was
                // skipped.
                nCapturePinIndex = 5;
                dialog->ListInputLines(device, dialog->m_comboInputLines);
                EXPECT_EQ(nCapturePinIndex, 5);
            }
        }
        CloseProgram(window);
    });
}

TEST(CaptureEngine, TheChosenLineIsRecordedAndTheSliderSetsItsLevel) {
    ScratchHome home;
    Settings().WriteInt("Option", "b_only_once", 1);  // the input-device hint was dismissed for good
    PrivateSoundServer server(false);
    SoundServerScope scope(server);
    ScopedNullSink a("line_a", "Line A"), b("line_b", "Line B"), c("line_c", "Line C");
    // 65536 / 4 = 16384 is a quarter of full, which the slider shows as 0.25 × 200 = 50.
    ASSERT_TRUE(Pactl({"set-source-volume", b.Monitor(), std::to_string(65536 / 4)}));
    RunProgram([&](HWND window) {
        ConverterDialog* dialog = Dialog(window);
        // One device whose three lines are the test server's three monitors.
        media::CaptureDevice device = DeviceWithLines({{a.Monitor(), kMonitor}, {b.Monitor(), kMonitor}, {c.Monitor(), kMonitor}});
        // The dialog is bound to the described device, so the level and the recording act on these
        // three monitors.
        dialog->m_device = device;
        dialog->ListInputLines(device, dialog->m_comboInputLines);
        // Choosing through the UI both sets nCapturePinIndex and moves the slider to that line's
        // level.
        ChooseListEntry(GetDlgItem(window, IDC_INPUT_LIST), 1);
        EXPECT_EQ(nCapturePinIndex, 1);
        EXPECT_EQ(SendMessage(GetDlgItem(window, IDC_LEVEL), TBM_GETPOS, 0, 0), 50) << "the chosen line's level shows";
        SetWindowText(GetDlgItem(window, IDC_OUTPUT), (home.home() + "take.wav").c_str());
        ASSERT_EQ(dialog->AttachWavWriter(), ConverterDialog::Attach::Ready);
        // The recording plan carries the index of the list entry, not a name.
        EXPECT_EQ(dialog->m_recording->Plan().line, 1u) << "the chosen line is the one recorded";
        dialog->DetachWavWriter();

        // Position 0 gives volume 0. Below, 146 gives 146 / 200 = 0.73; the tolerance is one step
        // of the server's scale.
        DragTrackbarTo(GetDlgItem(window, IDC_LEVEL), 0);
        EXPECT_NEAR(SourceVolumeFromServer(b.Monitor()), 0.0, 1.0 / 65536);
        DragTrackbarTo(GetDlgItem(window, IDC_LEVEL), 146);
        EXPECT_NEAR(SourceVolumeFromServer(b.Monitor()), 0.73, 1.0 / 65536);
        // The level reaches only the chosen line: the other monitors stay at full.
        for (ScopedNullSink* other : {&a, &c}) EXPECT_NEAR(SourceVolumeFromServer(other->Monitor()), 1.0, 1.0 / 65536) << "untouched";

        // No line chosen: no level set, nothing to record.
        SendMessage(GetDlgItem(window, IDC_INPUT_LIST), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        // With no line chosen, the level call reports false and leaves b's 0.73 in place. The
        // chosen index becomes -1, and attaching gives NoLine.
        EXPECT_FALSE(dialog->ApplyRecordingLevel(0.1));
        EXPECT_EQ(nCapturePinIndex, -1);
        EXPECT_EQ(dialog->AttachWavWriter(), ConverterDialog::Attach::NoLine);
        EXPECT_NEAR(SourceVolumeFromServer(b.Monitor()), 0.73, 1.0 / 65536);
        CloseProgram(window);
    });
}

TEST(CaptureEngine, SliderReleasedAtHundredSetsHalfTheServersVolume) {
    ScratchHome home;
    StereoMixServer mix;
    ASSERT_TRUE(mix.Ready());
    RunProgram([&](HWND window) {
        DragTrackbarTo(GetDlgItem(window, IDC_LEVEL), 100);
        // Releasing the thumb at 100 of 200 sets half volume.
        EXPECT_NEAR(SourceVolumeFromServer(mix.sink->Monitor()), 0.5, 1.0 / 65536);
        // The keyboard moves the thumb but releases nothing: the level stays.
        SetFocus(GetDlgItem(window, IDC_LEVEL));
        // Right moves the thumb by the keyboard, yet the volume stays at 0.5: only a release of
        // the thumb applies the level.
        PressKey("Right");
        EXPECT_NEAR(SourceVolumeFromServer(mix.sink->Monitor()), 0.5, 1.0 / 65536);
        CloseProgram(window);
    });
}

TEST(CaptureEngine, TwoDevicesShowTheListAndEitherCanBeChosen) {
    ScratchHome home;
    Settings().WriteInt("Option", "b_only_once", 1);  // the input-device hint was dismissed for good
    PrivateSoundServer server(false);
    SoundServerScope scope(server);
    ScopedNullSink a("card_a", "Card A"), b("card_b", "Card B");
    RunProgram([&](HWND window) {
        ConverterDialog* dialog = Dialog(window);
        HWND devices = GetDlgItem(window, IDC_DEVICE_LIST);
        // With two devices the list and its label show; the single-device run above hid the list.
        EXPECT_TRUE(IsWindowVisible(devices));
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, IDC_DEVICE_LABEL)));
        EXPECT_EQ(Entries(devices), (std::vector<std::string>{"Card A", "Card B"}));
        EXPECT_EQ(Selection(devices), 0);
        EXPECT_EQ(Entries(GetDlgItem(window, IDC_INPUT_LIST)), std::vector<std::string>{"Monitor of Card A"});
        // Choosing index 1 stores it in nSoundCaptureIndex, relists the input lines for Card B and
        // rebinds m_device.
        ChooseListEntry(devices, 1);
        EXPECT_EQ(nSoundCaptureIndex, 1);
        EXPECT_EQ(Entries(GetDlgItem(window, IDC_INPUT_LIST)), std::vector<std::string>{"Monitor of Card B"});
        ASSERT_TRUE(dialog->m_device);
        EXPECT_EQ(dialog->m_device->friendlyName, "Card B");
        // The level goes to Card B's line now.
        DragTrackbarTo(GetDlgItem(window, IDC_LEVEL), 40);
        EXPECT_NEAR(SourceVolumeFromServer(b.Monitor()), 0.2, 1.0 / 65536);
        EXPECT_NEAR(SourceVolumeFromServer(a.Monitor()), 1.0, 1.0 / 65536);
        CloseProgram(window);
    });
    // The chosen device index is saved on close.
    EXPECT_EQ(Settings().GetInt("Option", "nSoundCaptureIndex", -1), 1);
}

TEST(CaptureEngine, TheSameNameTwiceBindsEachDevice) {
    ScratchHome home;
    Settings().WriteInt("Option", "b_only_once", 1);  // the input-device hint was dismissed for good
    PrivateSoundServer server(false);
    SoundServerScope scope(server);
    // Both sinks share one friendly name, so only binding by index can tell them apart.
    ScopedNullSink a("twin_a", "Twin"), b("twin_b", "Twin");
    RunProgram([&](HWND window) {
        HWND devices = GetDlgItem(window, IDC_DEVICE_LIST);
        EXPECT_EQ(Entries(devices), (std::vector<std::string>{"Twin", "Twin"}));
        // Index 1 is chosen first, then 0, so the second choice must move the binding back.
        // Position 120 gives 0.6 on b, then position 20 gives 0.1 on a.
        for (int i : {1, 0}) {
            SCOPED_TRACE(i);
            ChooseListEntry(devices, i);
            DragTrackbarTo(GetDlgItem(window, IDC_LEVEL), 20 + 100 * i);
            EXPECT_NEAR(SourceVolumeFromServer((i ? b : a).Monitor()), (20 + 100 * i) / 200.0, 1.0 / 65536);
        }
        CloseProgram(window);
    });
}

TEST(CaptureEngine, ASavedDeviceBeyondTheListBindsNothing) {
    ScratchHome home;
    Settings().WriteInt("Option", "b_only_once", 1);  // the input-device hint was dismissed for good
    PrivateSoundServer server(false);
    SoundServerScope scope(server);
    ScopedNullSink a("card_a", "Card A"), b("card_b", "Card B");
    // Written before start-up, so the program reads an index that is past the two devices.
    Settings().WriteInt("Option", "nSoundCaptureIndex", 5);
    RunProgram([&](HWND window) {
        ConverterDialog* dialog = Dialog(window);
        // The out-of-range index selects nothing, binds no device and lists no lines.
        EXPECT_EQ(Selection(GetDlgItem(window, IDC_DEVICE_LIST)), -1);
        EXPECT_FALSE(dialog->m_device);
        EXPECT_TRUE(Entries(GetDlgItem(window, IDC_INPUT_LIST)).empty());
        // Without a device there is nothing to record.
        SetWindowText(GetDlgItem(window, IDC_OUTPUT), (home.home() + "take.wav").c_str());
        // Without a device, attaching gives NoLine and creates no recording.
        EXPECT_EQ(dialog->AttachWavWriter(), ConverterDialog::Attach::NoLine);
        EXPECT_EQ(dialog->m_recording, nullptr);
        // Choosing one in the list then works, and so does the recording.
        ChooseListEntry(GetDlgItem(window, IDC_DEVICE_LIST), 0);
        ASSERT_TRUE(dialog->m_device);
        EXPECT_EQ(dialog->m_device->friendlyName, "Card A");
        EXPECT_EQ(dialog->AttachWavWriter(), ConverterDialog::Attach::Ready);
        EXPECT_NE(dialog->m_recording, nullptr);
        dialog->DetachWavWriter();
        CloseProgram(window);
    });
}

TEST(CaptureEngine, NoCaptureDeviceEndsTheProgramWithAMessage) {
    struct Case {
        const char* what;
        bool server;
    };
    for (const Case& c : {Case{"a sound server with nothing to record", true}, Case{"no sound server at all", false}}) {
        SCOPED_TRACE(c.what);
        // PipeWire's pulse server always offers an output: without one it lists its own
        // "auto_null" (Dummy Output), which the program lists and records like any other.
        if (c.server && PrivateSoundServer::IsPipeWire()) continue;
        ScratchHome home;
        PrivateSoundServer server(false);
        SoundServerScope scope(server);
        // PULSE_SERVER points at a socket that does not exist, so no sound server can be reached.
        if (!c.server) setenv("PULSE_SERVER", "unix:/nonexistent/sonovert/native", 1);
        ClearShownBoxes();
        // The message box gets its OK answer in advance, so the run is not left waiting on it.
        QueueMessageBoxAnswer(IDOK);
        bool scriptRan = false;
        // The run itself succeeds, but the program exits after the message, before its window
        // reaches the script.
        EXPECT_TRUE(RunProgram([&](HWND window) {
            scriptRan = true;
            CloseProgram(window);
        }));
        EXPECT_FALSE(scriptRan) << "the window never comes up";
        ASSERT_EQ(ShownBoxes().size(), 1u);
        EXPECT_EQ(ShownBoxes()[0].caption, "No audio capture hardware!");
        // rfind with position 0 is a starts-with test.
        EXPECT_EQ(ShownBoxes()[0].text.rfind("There were no audio capture devices detected on this system.\n", 0), 0u);
        EXPECT_NE(ShownBoxes()[0].text.find("a sound server\n(PulseAudio or PipeWire) is running and has an output to record"),
                  std::string::npos);
        EXPECT_NE(ShownBoxes()[0].text.find("This program will now exit."), std::string::npos);
        // A start that ends this way writes no settings file.
        EXPECT_FALSE(home.SettingsExist()) << "nothing is saved";
    }
}

TEST(CaptureEngine, RecordingComesAndGoes) {
    ScratchHome home;
    RunProgram([&](HWND window) {
        ConverterDialog* dialog = Dialog(window);
        ASSERT_TRUE(dialog->m_device);
        // The output box as Open leaves it.
        dialog->EnableControls(TRUE);
        SetWindowText(GetDlgItem(window, IDC_OUTPUT), (home.home() + "take 1.wav").c_str());
        ASSERT_EQ(dialog->AttachWavWriter(), ConverterDialog::Attach::Ready);
        ASSERT_NE(dialog->m_recording, nullptr);
        const media::RecordingPlan& plan = dialog->m_recording->Plan();
        EXPECT_EQ(plan.file, home.home() + "take 1.wav");
        EXPECT_EQ(plan.device.key, dialog->m_device->key);
        // The plan records the line index the program chose, as nCapturePinIndex holds it.
        EXPECT_EQ(static_cast<int>(plan.line), nCapturePinIndex);
        EXPECT_TRUE(plan.overwrite) << "the first sound takes the place of an older file";
        EXPECT_FALSE(plan.namedAtEnd);
        dialog->DetachWavWriter();
        EXPECT_EQ(dialog->m_recording, nullptr);

        // An empty box records to the default file.
        SetWindowText(GetDlgItem(window, IDC_OUTPUT), "");
        ASSERT_EQ(dialog->AttachWavWriter(), ConverterDialog::Attach::Ready);
        EXPECT_EQ(dialog->m_recording->Plan().file, home.home() + "sonovert.wav");
        dialog->DetachWavWriter();

        // A name of 300 characters reaches the recording whole: cut, it would name another file.
        std::string longName = home.home() + std::string(300 - home.home().size(), 'x');
        SetWindowText(GetDlgItem(window, IDC_OUTPUT), longName.c_str());
        ASSERT_EQ(dialog->AttachWavWriter(), ConverterDialog::Attach::Ready);
        EXPECT_EQ(dialog->m_recording->Plan().file, longName);
        dialog->DetachWavWriter();
        // A second detach finds nothing attached and leaves m_recording null.
        dialog->DetachWavWriter();  // nothing attached: nothing to do
        EXPECT_EQ(dialog->m_recording, nullptr);
        CloseProgram(window);
    });
}

TEST(CaptureEngine, TearDownLeavesNothingBehind) {
    ScratchHome home;
    Settings().WriteInt("Option", "b_only_once", 1);  // each set-up chooses a line: no hint in between
    RunProgram([&](HWND window) {
        ConverterDialog* dialog = Dialog(window);
        dialog->TearDownCaptureEngine();
        // A second teardown after the first changes nothing and must not fail.
        dialog->TearDownCaptureEngine();  // harmless the second time
        EXPECT_FALSE(dialog->m_device);
        EXPECT_EQ(dialog->m_deviceWatch, nullptr);
        EXPECT_TRUE(Entries(GetDlgItem(window, IDC_DEVICE_LIST)).empty());
        EXPECT_TRUE(Entries(GetDlgItem(window, IDC_INPUT_LIST)).empty());

        // Each cycle sets up, attaches a writer and tears down. A fatal ASSERT inside ends only
        // this lambda, so the whole cycle stops but the test goes on.
        auto cycle = [&](int times) {
            for (int i = 0; i < times; ++i) {
                ASSERT_TRUE(dialog->SetUpCaptureEngine());
                ASSERT_EQ(dialog->AttachWavWriter(), ConverterDialog::Attach::Ready);
                dialog->TearDownCaptureEngine();
            }
        };
        // Twenty warm-up cycles come before the first measurement, so one-time growth is not
        // counted as a leak.
        cycle(20);  // let caches and the sound server connection pools settle
        // Pending window messages are handled before each count.
        Pump(100);
        size_t filesBefore = testsupport::OpenFileCount();
        long memoryBefore = testsupport::ResidentKiB();
        cycle(200);
        Pump(100);
        size_t filesAfter = testsupport::OpenFileCount();
        long memoryAfter = testsupport::ResidentKiB();
        printf("200 set-up/teardown cycles: open files %zu -> %zu, resident memory %ld -> %ld KiB\n", filesBefore,
               filesAfter, memoryBefore, memoryAfter);
        // An open file held after teardown would raise the count by at least one, so it must match
        // exactly.
        EXPECT_EQ(filesAfter, filesBefore);
        // The limit of 4096 KiB over 200 cycles allows about 20 KiB per cycle.
        EXPECT_LT(memoryAfter - memoryBefore, 4096) << "KiB grown over 200 cycles";
        // The engine is set up again before closing, so the window closes with an engine in place,
        // as after a normal start.
        ASSERT_TRUE(dialog->SetUpCaptureEngine());
        CloseProgram(window);
    });
}
