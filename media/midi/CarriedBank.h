#pragma once

#include <memory>
#include <string>

namespace media {

// The instruments an RMID file may carry beside its song: a DLS or SoundFont bank, played
// on top of the chosen SoundFonts. The synthesiser reads banks from files, so the bank's
// bytes go into a temporary file that has no name in any folder (nothing is left behind,
// whatever ends the program) and lives as long as this object; Path() reopens it.
class CarriedBank {
public:
    // The bank the file at `midiPath` carries; null when it carries none or is no RMID file,
    // and null with a reason in `*error` when its bank cannot be kept.
    static std::shared_ptr<const CarriedBank> Read(const std::string& midiPath, std::string* error);
    ~CarriedBank();
    CarriedBank(const CarriedBank&) = delete;
    CarriedBank& operator=(const CarriedBank&) = delete;

    const std::string& Path() const { return m_path; }
    // Added to the bank numbers of its instruments (the RMID file's DBNK; 0 without one).
    int BankOffset() const { return m_bankOffset; }
    // "DLS" or "SoundFont", for messages.
    const char* Kind() const { return m_kind; }

private:
    CarriedBank(int fd, int bankOffset, const char* kind);
    int m_fd;
    std::string m_path;
    int m_bankOffset;
    const char* m_kind;
};

}  // namespace media
