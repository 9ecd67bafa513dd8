#pragma once
// Which capture devices a watch saw last, so that each listing tells which devices went
// and which came. The removal of the server object that owns a device is told at once,
// so that a device which goes and comes back before the next listing is still seen going.
// Not thread-safe: its owner keeps it on one thread or under one lock.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media/pulse/DeviceGrouping.h"

namespace media {

class DeviceTracker {
public:
    using Change = std::pair<std::string, bool>;  // a device key; true when it came, false when it went

    // A listing is in: the devices present since the last one came, the missing ones went.
    // The first listing after Reset sets what is present and reports nothing.
    std::vector<Change> Apply(const std::vector<DeviceOwner>& devices);
    // The server removed this object: the key of the device it owned, if any.
    std::optional<std::string> Removed(PulseFacility facility, uint32_t index);
    // Every device went with the connection: their keys. The next listing reports each
    // device it holds as come.
    std::vector<std::string> LoseAll();
    // Forgets everything, as before the first listing.
    void Reset();
    bool Primed() const { return m_primed; }

private:
    bool m_primed = false;
    std::vector<std::string> m_present;  // device keys, in device order
    std::map<std::pair<PulseFacility, uint32_t>, std::string> m_owners;
};

}  // namespace media
