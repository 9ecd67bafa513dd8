#pragma once
// Building blocks of graph tests: a scratch folder, the capture devices by friendly name,
// pins and their mixers, and a capture graph made the way the program makes one.

#include <string>
#include <vector>

#include "media/DShow.h"
#include "platform/ComPtr.h"

namespace testsupport {

// A folder of its own for one test's files, removed afterwards.
struct Scratch {
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    std::string dir;
};

std::u16string Wide(const std::string& s);
std::string FriendlyName(IMoniker* moniker);
std::vector<std::string> DeviceNames();
// The listing follows the sound server's reports a moment after a change made from outside
// (pactl): waits on the main loop until `count` devices have this friendly name, at most
// `timeoutMs`; false when they did not.
bool WaitForDevices(const std::string& friendlyName, int count = 1, int timeoutMs = 3000);
// The capture filter of the first device with this friendly name, once it is listed.
ComPtr<IBaseFilter> BindDevice(const std::string& friendlyName);
ComPtr<IPin> NthPin(IBaseFilter* filter, PIN_DIRECTION direction, int n);
std::string PinName(IPin* pin);
ComPtr<IAMAudioInputMixer> Mixer(IPin* pin);
ComPtr<IGraphBuilder> NewGraph();

template <class T>
ComPtr<T> Query(IUnknown* from, REFIID iid) {
    ComPtr<T> out;
    from->QueryInterface(iid, reinterpret_cast<void**>(out.GetAddressOf()));
    return out;
}

// A capture graph as the program builds it: the device, the WAV writer and the file
// writer, the first input line enabled unless `enableLine` is -1.
struct CaptureGraph {
    CaptureGraph(const std::string& deviceName, const std::string& output, int enableLine = 0);
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> device;
    ComPtr<IMediaControl> control;
    HRESULT built = E_FAIL;
    // Runs the graph and waits on the main loop until the recording is live; false when it
    // did not start or did not go live in time.
    bool RunUntilLive(int timeoutMs = 5000);
    // StopWhenReady, then waits on the main loop until the recording has ended (the file is
    // complete); false when it had not within `timeoutMs`.
    bool StopWhenReadyAndWait(int timeoutMs = 3000);
};

}  // namespace testsupport
