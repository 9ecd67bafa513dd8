/*
 * Compares each listing's device keys with the previous ones to tell which devices went and which
 * came. Removed drops one owner's key at once, so a later Apply neither reports it gone again nor
 * misses it coming back. LoseAll empties the keys but stays primed, so the next Apply reports each
 * device as come.
 */
#include "media/pulse/DeviceTracker.h"

#include <algorithm>

namespace media {

namespace {

bool Contains(const std::vector<std::string>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

std::vector<DeviceTracker::Change> DeviceTracker::Apply(const std::vector<DeviceOwner>& devices) {
    std::vector<std::string> keys;
    std::map<std::pair<PulseFacility, uint32_t>, std::string> owners;
    for (const DeviceOwner& device : devices) {
        keys.push_back(device.key);
        owners[{device.facility, device.index}] = device.key;
    }
    std::vector<Change> changes;
    if (m_primed) {
        // Gone keys are reported before new ones: present {A, B} and listing {B, C} give (A,
        // false) then (C, true).
        for (const std::string& key : m_present)
            if (!Contains(keys, key)) changes.emplace_back(key, false);
        for (const std::string& key : keys)
            if (!Contains(m_present, key)) changes.emplace_back(key, true);
    }
    m_present = std::move(keys);
    m_owners = std::move(owners);
    m_primed = true;
    return changes;
}

std::optional<std::string> DeviceTracker::Removed(PulseFacility facility, uint32_t index) {
    if (!m_primed) return std::nullopt;
    auto found = m_owners.find({facility, index});
    if (found == m_owners.end()) return std::nullopt;
    // Copied before the erase, which frees the map entry the key lives in.
    std::string key = found->second;
    m_owners.erase(found);
    m_present.erase(std::remove(m_present.begin(), m_present.end(), key), m_present.end());
    return key;
}

std::vector<std::string> DeviceTracker::LoseAll() {
    std::vector<std::string> gone = std::move(m_present);
    m_present.clear();
    m_owners.clear();
    return gone;
}

void DeviceTracker::Reset() {
    LoseAll();
    m_primed = false;
}

}  // namespace media
