/*
 * Implements Blowfish in ECB mode. A BlowfishKey runs the key schedule once, then transforms
 * 8-byte blocks read and written big-endian. A thread-local cache of four keyed states spares
 * repeated schedules for one key, and the string functions add or strip padding around
 * blowfishCrypt, where each pad byte holds the pad count. Keys are cut to their first 56 bytes
 * before both scheduling and cache lookup, so keys that differ only past that share one state.
 */
#include "crypto/blowfish.h"

#include "crypto/blowfish_constants.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace korvex {

namespace {

constexpr std::size_t kMaxKeyLength = 56;
constexpr std::size_t kBlockSize = 8;

inline std::uint32_t loadBigEndian(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

inline void storeBigEndian(std::uint8_t* bytes, std::uint32_t word) {
    bytes[0] = static_cast<std::uint8_t>(word >> 24);
    bytes[1] = static_cast<std::uint8_t>(word >> 16);
    bytes[2] = static_cast<std::uint8_t>(word >> 8);
    bytes[3] = static_cast<std::uint8_t>(word);
}

// The round function: the four bytes of x index the four S-boxes, combined as ((S0 + S1) ^ S2) +
// S3 with 32-bit wrapping.
inline std::uint32_t feistel(const std::uint32_t (&s)[4][256], std::uint32_t x) {
    return ((s[0][x >> 24] + s[1][(x >> 16) & 0xFF]) ^ s[2][(x >> 8) & 0xFF]) + s[3][x & 0xFF];
}

std::string_view effectiveKey(std::string_view key) {
    return key.substr(0, std::min(key.size(), kMaxKeyLength));
}

} // namespace

BlowfishKey::BlowfishKey(std::string_view key) {
    std::memcpy(m_p, detail::kBlowfishInitP, sizeof m_p);
    std::memcpy(m_s, detail::kBlowfishInitS, sizeof m_s);
    key = effectiveKey(key);
    if (key.empty())
        return;

    // The key bytes are cycled to fill the 18 words: with a 3-byte key the first word takes bytes
    // 0, 1, 2, 0 and the next word starts at byte 1.
    std::size_t next = 0;
    for (std::uint32_t& word : m_p) {
        std::uint32_t keyWord = 0;
        for (int i = 0; i < 4; ++i) {
            keyWord = (keyWord << 8) | static_cast<std::uint8_t>(key[next]);
            next = (next + 1) % key.size();
        }
        word ^= keyWord;
    }

    // Starting from a zero block, each encryption uses the entries replaced so far, and its output
    // replaces the next two. That is 9 pairs for P and 512 for the boxes.
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    for (std::size_t i = 0; i < 18; i += 2) {
        encryptPair(left, right);
        m_p[i] = left;
        m_p[i + 1] = right;
    }
    for (auto& box : m_s) {
        for (std::size_t i = 0; i < 256; i += 2) {
            encryptPair(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
    // This is set only after a full schedule, so an empty key leaves m_valid false and both block
    // functions return without touching data.
    m_valid = true;
}

// Written out round by round: this is the hot loop for every block.
inline void BlowfishKey::encryptPair(std::uint32_t& left, std::uint32_t& right) const {
    // Sixteen rounds alternate halves, each xoring a P entry and the round function of one half
    // into the other. The closing lines undo the last swap and whiten the new left half with
    // p[17].
    const std::uint32_t* p = m_p;
    std::uint32_t l = left ^ p[0];
    std::uint32_t r = right;
    r ^= feistel(m_s, l) ^ p[1];
    l ^= feistel(m_s, r) ^ p[2];
    r ^= feistel(m_s, l) ^ p[3];
    l ^= feistel(m_s, r) ^ p[4];
    r ^= feistel(m_s, l) ^ p[5];
    l ^= feistel(m_s, r) ^ p[6];
    r ^= feistel(m_s, l) ^ p[7];
    l ^= feistel(m_s, r) ^ p[8];
    r ^= feistel(m_s, l) ^ p[9];
    l ^= feistel(m_s, r) ^ p[10];
    r ^= feistel(m_s, l) ^ p[11];
    l ^= feistel(m_s, r) ^ p[12];
    r ^= feistel(m_s, l) ^ p[13];
    l ^= feistel(m_s, r) ^ p[14];
    r ^= feistel(m_s, l) ^ p[15];
    l ^= feistel(m_s, r) ^ p[16];
    left = r ^ p[17];
    right = l;
}

inline void BlowfishKey::decryptPair(std::uint32_t& left, std::uint32_t& right) const {
    const std::uint32_t* p = m_p;
    // The same network with the P entries taken from p[17] down to p[0], which undoes encryptPair.
    std::uint32_t l = left ^ p[17];
    std::uint32_t r = right;
    r ^= feistel(m_s, l) ^ p[16];
    l ^= feistel(m_s, r) ^ p[15];
    r ^= feistel(m_s, l) ^ p[14];
    l ^= feistel(m_s, r) ^ p[13];
    r ^= feistel(m_s, l) ^ p[12];
    l ^= feistel(m_s, r) ^ p[11];
    r ^= feistel(m_s, l) ^ p[10];
    l ^= feistel(m_s, r) ^ p[9];
    r ^= feistel(m_s, l) ^ p[8];
    l ^= feistel(m_s, r) ^ p[7];
    r ^= feistel(m_s, l) ^ p[6];
    l ^= feistel(m_s, r) ^ p[5];
    r ^= feistel(m_s, l) ^ p[4];
    l ^= feistel(m_s, r) ^ p[3];
    r ^= feistel(m_s, l) ^ p[2];
    l ^= feistel(m_s, r) ^ p[1];
    left = r ^ p[0];
    right = l;
}

void BlowfishKey::encryptBlocks(std::uint8_t* data, std::size_t length) const {
    if (!m_valid)
        return;
    // Only whole blocks are transformed: a 13-byte buffer has bytes 0 to 7 transformed and keeps
    // its last 5.
    const std::size_t blocks = length / kBlockSize;
    for (std::size_t i = 0; i < blocks; ++i, data += kBlockSize) {
        std::uint32_t left = loadBigEndian(data);
        std::uint32_t right = loadBigEndian(data + 4);
        encryptPair(left, right);
        storeBigEndian(data, left);
        storeBigEndian(data + 4, right);
    }
}

void BlowfishKey::decryptBlocks(std::uint8_t* data, std::size_t length) const {
    if (!m_valid)
        return;
    const std::size_t blocks = length / kBlockSize;
    for (std::size_t i = 0; i < blocks; ++i, data += kBlockSize) {
        std::uint32_t left = loadBigEndian(data);
        std::uint32_t right = loadBigEndian(data + 4);
        decryptPair(left, right);
        storeBigEndian(data, left);
        storeBigEndian(data + 4, right);
    }
}

namespace {

// A few recently used keys with their keyed states, most recent first. Chat uses one session
// key and settings one more, so a handful of slots covers every caller; per thread, so no lock.
class KeyCache final {
public:
    // A hit rotates that slot to the front and keeps the others in order, so slot order is always
    // recency order.
    const BlowfishKey& get(std::string_view key) {
        for (std::size_t i = 0; i < m_used; ++i) {
            if (m_slots[i].key == key) {
                std::rotate(m_slots.begin(), m_slots.begin() + static_cast<std::ptrdiff_t>(i),
                            m_slots.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                return *m_slots[0].state;
            }
        }
        if (m_used < m_slots.size())
            ++m_used;
        // The least recently used slot (or a fresh one) moves to the front and is refilled.
        std::rotate(m_slots.begin(), m_slots.begin() + static_cast<std::ptrdiff_t>(m_used) - 1,
                    m_slots.begin() + static_cast<std::ptrdiff_t>(m_used));
        Slot& slot = m_slots[0];
        slot.key.assign(key);
        // The returned reference points at heap state owned by the slot, so rotations leave it
        // valid. It lasts only until this slot is refilled for another key on the same thread, so
        // callers use it at once.
        slot.state = std::make_unique<BlowfishKey>(key);
        return *slot.state;
    }

private:
    struct Slot {
        std::string key;
        std::unique_ptr<BlowfishKey> state;
    };
    std::array<Slot, 4> m_slots;
    std::size_t m_used = 0;
};

const BlowfishKey& cachedKey(std::string_view key) {
    thread_local KeyCache cache;
    // The key is cut before lookup, so cache entries compare exactly the bytes the schedule used.
    return cache.get(effectiveKey(key));
}

} // namespace

void blowfishCrypt(std::uint8_t* buf, std::size_t length, BlowfishDirection direction,
                   std::string_view key) {
    // Under 8 bytes there is no whole block; returning before the lookup also spares a key
    // schedule.
    if (key.empty() || length < kBlockSize)
        return;
    const BlowfishKey& state = cachedKey(key);
    if (direction == BlowfishDirection::Encrypt)
        state.encryptBlocks(buf, length);
    else
        state.decryptBlocks(buf, length);
}

void blowfishEncryptString(std::string& text, std::string_view key) {
    if (text.empty() || key.empty())
        return;
    // Always 1 to 8 pad bytes: 5 bytes get three bytes of value 3, 8 bytes get a full block of 8s.
    // So the length becomes a multiple of 8 and the last byte always gives the count.
    const std::size_t pad = kBlockSize - text.size() % kBlockSize;
    text.append(pad, static_cast<char>(pad));
    blowfishCrypt(reinterpret_cast<std::uint8_t*>(text.data()), text.size(),
                  BlowfishDirection::Encrypt, key);
}

void blowfishDecryptString(std::string& text, std::string_view key) {
    if (text.empty() || key.empty())
        return;
    blowfishCrypt(reinterpret_cast<std::uint8_t*>(text.data()), text.size(),
                  BlowfishDirection::Decrypt, key);

    // A last byte of 0, above 8, or larger than the text means no padding, and the decrypted bytes
    // stay whole.
    const std::size_t pad = static_cast<std::uint8_t>(text.back());
    if (pad == 0 || pad > kBlockSize || pad > text.size())
        return;
    const auto padStart = text.end() - static_cast<std::ptrdiff_t>(pad);
    // The last byte is the count itself, so only the pad - 1 bytes before it are checked: for 3,
    // the two before must also be 3.
    if (std::all_of(padStart, text.end() - 1,
                    [pad](char c) { return static_cast<std::uint8_t>(c) == pad; }))
        text.erase(padStart, text.end());
}

} // namespace korvex
