/*
 * Builds small RIFF sound bank and song files in memory and writes them to disk. Little-endian
 * writers and the Chunk, List and Form wrappers nest chunks as RIFF requires. SineSamples supplies
 * one 16-bit mono sine, which both bank formats share. WriteSineSoundFont lays out a SoundFont 2
 * file with one preset, one instrument and one sample. WriteSineDls writes the same sound as a
 * one-instrument DLS file, and WriteRmid wraps a song, a DBNK tag and a bank file in an RMID form.
 */
#include "tests/support/SineSoundFont.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace testsupport {
namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes* out, uint32_t v) { out->insert(out->end(), {uint8_t(v), uint8_t(v >> 8)}); }
void Put32(Bytes* out, uint32_t v) { Put16(out, v & 0xFFFF); Put16(out, v >> 16); }
// The name field is always 20 bytes. At most 19 characters are kept, so a zero always ends the
// name.
void PutName(Bytes* out, const char* name) {
    char field[20] = {};
    std::strncpy(field, name, sizeof field - 1);
    out->insert(out->end(), field, field + sizeof field);
}

// The size field counts the body only. An odd body gets an uncounted pad byte, so a 5-byte body
// becomes 4 + 4 + 5 + 1 = 14 bytes.
Bytes Chunk(const char* id, const Bytes& body) {
    Bytes out(id, id + 4);
    Put32(&out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2) out.push_back(0);
    return out;
}

Bytes List(const char* kind, const std::vector<Bytes>& chunks) {
    Bytes body(kind, kind + 4);
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    return Chunk("LIST", body);
}

// A zero-terminated text, padded with zeros to an even size as the format wants.
Bytes Text(const char* text) {
    Bytes out(text, text + std::strlen(text) + 1);
    if (out.size() % 2) out.push_back(0);
    return out;
}

// A generator or a bag record: two 16-bit words.
Bytes Pairs(std::initializer_list<std::pair<uint16_t, uint16_t>> pairs) {
    Bytes out;
    for (auto [a, b] : pairs) {
        Put16(&out, a);
        Put16(&out, b);
    }
    return out;
}


// Eight cycles of 64 samples: at 28160 samples a second one cycle is 1/440 s.
constexpr uint32_t kCycle = 64, kFrames = 8 * kCycle, kRate = uint32_t(kSineSoundFontA4 * kCycle);

// The sample holds 512 frames at amplitude 20000, exactly 8 whole cycles, so a loop over all of it
// joins without a step. The cast through int16_t keeps negative values as two's-complement bytes.
Bytes SineSamples() {
    Bytes samples;
    for (uint32_t i = 0; i < kFrames; ++i)
        Put16(&samples, uint16_t(int16_t(std::lrint(20000 * std::sin(2 * M_PI * i / kCycle)))));
    return samples;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// Returns empty bytes when the file is missing or cannot be opened; WriteRmid treats that as
// failure.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Form(const char* kind, const std::vector<Bytes>& chunks) {
    Bytes body(kind, kind + 4);
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    return Chunk("RIFF", body);
}

Bytes SineDlsBytes(int program) {
    Bytes fmt;  // PCM, mono, 16 bits
    Put16(&fmt, 1);
    Put16(&fmt, 1);
    Put32(&fmt, kRate);
    Put32(&fmt, kRate * 2);
    Put16(&fmt, 2);
    Put16(&fmt, 16);
    Bytes instrumentHeader;  // one region; bank 0, the program
    for (uint32_t v : {1u, 0u, uint32_t(program)}) Put32(&instrumentHeader, v);
    Bytes regionHeader;  // every key and velocity
    for (uint16_t v : {0, 127, 0, 127, 0, 0}) Put16(&regionHeader, v);
    Bytes sampler;  // key 69 plays the sample as it is; one loop over all of it
    Put32(&sampler, 20);
    Put16(&sampler, 69);
    Put16(&sampler, 0);
    // The loop starts at frame 0 and is kFrames long, so it covers the whole sample.
    for (uint32_t v : {0u, 0u, 1u, 16u, 0u, 0u, kFrames}) Put32(&sampler, v);
    Bytes link;  // wave 0 of the pool
    Put16(&link, 0);
    Put16(&link, 0);
    Put32(&link, 1);
    Put32(&link, 0);
    Bytes count, cues;
    Put32(&count, 1);
    // The pool table holds one cue, so wlnk's index 0 reaches the only wave in wvpl.
    for (uint32_t v : {8u, 1u, 0u}) Put32(&cues, v);
    return Form("DLS ", {Chunk("colh", count),
                         List("lins", {List("ins ", {Chunk("insh", instrumentHeader),
                                                     List("lrgn", {List("rgn ", {Chunk("rgnh", regionHeader), Chunk("wsmp", sampler),
                                                                                 Chunk("wlnk", link)})})})}),
                         Chunk("ptbl", cues), List("wvpl", {List("wave", {Chunk("fmt ", fmt), Chunk("data", SineSamples())})})});
}

}  // namespace

bool WriteSineDls(const std::string& path, int program) { return WriteFile(path, SineDlsBytes(program)); }

bool WriteRmid(const std::string& path, const std::vector<uint8_t>& song, const std::string& bankPath, int bankOffset) {
    std::vector<Bytes> chunks = {Chunk("data", song)};
    // Only the low byte of bankOffset goes into the 2-byte DBNK value.
    if (bankOffset >= 0) chunks.push_back(List("INFO", {Chunk("DBNK", Bytes{uint8_t(bankOffset), 0})}));
    if (!bankPath.empty()) {
        // The bank file is nested whole, as its own RIFF chunk, inside the RMID form. An empty or
        // unreadable bank file makes the call fail before anything is written.
        Bytes bank = ReadFile(bankPath);
        if (bank.empty()) return false;
        chunks.push_back(bank);
    }
    return WriteFile(path, Form("RMID", chunks));
}

bool WriteSineSoundFont(const std::string& path) {
    Bytes samples = SineSamples();
    for (int i = 0; i < 46; ++i) Put16(&samples, 0);  // the format's guard after each sample

    Bytes version;
    Put16(&version, 2);
    Put16(&version, 1);

    Bytes phdr;
    // Each phdr record is 38 bytes and each inst record 22. The terminal EOP and EOI records carry
    // bag index 1, which limits the Sine preset and the Sine instrument to bag 0 each.
    for (auto [name, bag] : {std::pair<const char*, uint16_t>{"Sine", 0}, {"EOP", 1}}) {
        PutName(&phdr, name);
        Put16(&phdr, 0);    // preset
        Put16(&phdr, 0);    // bank
        Put16(&phdr, bag);  // first zone
        Put32(&phdr, 0);
        Put32(&phdr, 0);
        Put32(&phdr, 0);
    }
    Bytes inst;
    for (auto [name, bag] : {std::pair<const char*, uint16_t>{"Sine", 0}, {"EOI", 1}}) {
        PutName(&inst, name);
        Put16(&inst, bag);
    }
    Bytes shdr;
    PutName(&shdr, "Sine");
    // Start 0, end 512, loop 0 to 512, rate 28160. Played at key 69, one 64-sample cycle lasts
    // 64/28160 s, which gives 440 Hz.
    for (uint32_t v : {0u, kFrames, 0u, kFrames, kRate}) Put32(&shdr, v);
    shdr.insert(shdr.end(), {69, 0});  // original key, correction
    Put16(&shdr, 0);                   // link
    Put16(&shdr, 1);                   // mono
    PutName(&shdr, "EOS");
    // The EOS terminal record is padded to the 46 bytes of a sample record: a 20-byte name plus 26
    // zeros.
    shdr.insert(shdr.end(), 26, 0);

    // The preset's zone holds generator 0, which points at instrument 0. The instrument's zone
    // holds generators 0 and 1: sample mode 1, then kSampleId selecting sample 0 as the zone's
    // last generator. Each bag list ends with a terminal entry whose generator index closes the
    // last zone. The 10-byte pmod and imod are terminal modulator records, and each generator list
    // ends with a zero pair.
    const uint16_t kInstrument = 41, kSampleModes = 54, kSampleId = 53;
    Bytes body = {'s', 'f', 'b', 'k'};
    for (const Bytes& part :
         {List("INFO", {Chunk("ifil", version), Chunk("isng", Text("EMU8000")), Chunk("INAM", Text("Sine"))}),
          List("sdta", {Chunk("smpl", samples)}),
          List("pdta", {Chunk("phdr", phdr), Chunk("pbag", Pairs({{0, 0}, {1, 0}})), Chunk("pmod", Bytes(10, 0)),
                        Chunk("pgen", Pairs({{kInstrument, 0}, {0, 0}})), Chunk("inst", inst),
                        Chunk("ibag", Pairs({{0, 0}, {2, 0}})), Chunk("imod", Bytes(10, 0)),
                        Chunk("igen", Pairs({{kSampleModes, 1}, {kSampleId, 0}, {0, 0}})), Chunk("shdr", shdr)})})
        body.insert(body.end(), part.begin(), part.end());
    return WriteFile(path, Chunk("RIFF", body));
}

}  // namespace testsupport
