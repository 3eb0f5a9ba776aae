// Throughput of our Blowfish (through blowfishCrypt with a cached key) against OpenSSL's
// BF_ecb_encrypt over the same buffers, plus the per-call cost of a reused versus a fresh key.
#include "crypto/blowfish.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#ifdef KORVEX_HAVE_GBENCH
#include <benchmark/benchmark.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Makes the compiler treat value as read and memory as changed, so the timed work is not optimized
// away. Without Google Benchmark, an empty asm that takes value's address and clobbers memory does
// the same.
template <typename T> void keep(T& value) {
#ifdef KORVEX_HAVE_GBENCH
    benchmark::DoNotOptimize(value);
    benchmark::ClobberMemory();
#else
    asm volatile("" : : "r"(&value) : "memory");
#endif
}

// Runs body in rounds until minSeconds have passed; returns seconds per call, best of 3 runs.
double secondsPerCall(const std::function<void()>& body, double minSeconds = 0.25) {
    // Keeps the fastest of the three runs, the one least disturbed by other work.
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        std::size_t calls = 0;
        // The batch doubles each round, so the clock is read only once per batch; batches of 1, 2,
        // 4 ... 512 make 1023 calls. The last batch may overrun minSeconds, which dividing by
        // calls accounts for.
        std::size_t batch = 1;
        const auto start = Clock::now();
        double elapsed = 0;
        while (elapsed < minSeconds) {
            for (std::size_t i = 0; i < batch; ++i)
                body();
            calls += batch;
            batch *= 2;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        }
        best = std::min(best, elapsed / static_cast<double>(calls));
    }
    return best;
}

// Drawing from the generator seeded in main gives the same keys and buffers on every run.
std::string randomBytes(std::mt19937& rng, std::size_t length) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string out(length, '\0');
    for (char& c : out)
        c = static_cast<char>(byte(rng));
    return out;
}

} // namespace

int main() {
    std::mt19937 rng(1);
    std::printf("Blowfish ECB, encrypt + decrypt of each buffer (MB/s counts both passes)\n");
    std::printf("%-22s %12s %12s %8s\n", "case", "ours MB/s", "OpenSSL MB/s", "ratio");

    // Both sizes are multiples of 8, so the OpenSSL loops cover whole blocks; 56 bytes is the
    // longest key Blowfish takes.
    for (std::size_t size : {std::size_t{64}, std::size_t{4096}}) {
        for (std::size_t keyLength : {std::size_t{16}, std::size_t{56}}) {
            const std::string key = randomBytes(rng, keyLength);
            std::string ours = randomBytes(rng, size);
            // Both buffers start equal and each call ends with a decrypt. They match afterwards
            // only if both round trips restore the bytes, whatever number of calls each ran.
            std::string theirs = ours;
            auto* oursBytes = reinterpret_cast<std::uint8_t*>(ours.data());
            auto* theirBytes = reinterpret_cast<unsigned char*>(theirs.data());

            // OpenSSL's key schedule is built once, outside the timed loop.
            BF_KEY bfKey;
            BF_set_key(&bfKey, static_cast<int>(key.size()),
                       reinterpret_cast<const unsigned char*>(key.data()));

            const double oursSeconds = secondsPerCall([&] {
                korvex::blowfishCrypt(oursBytes, size, korvex::BlowfishDirection::Encrypt, key);
                korvex::blowfishCrypt(oursBytes, size, korvex::BlowfishDirection::Decrypt, key);
                keep(ours);
            });
            const double theirSeconds = secondsPerCall([&] {
                for (std::size_t i = 0; i < size; i += 8)
                    BF_ecb_encrypt(theirBytes + i, theirBytes + i, &bfKey, BF_ENCRYPT);
                for (std::size_t i = 0; i < size; i += 8)
                    BF_ecb_encrypt(theirBytes + i, theirBytes + i, &bfKey, BF_DECRYPT);
                keep(theirs);
            });
            if (ours != theirs) {
                std::printf("results differ\n");
                return 1;
            }
            // Both passes count: a 4096-byte buffer at 10 µs per call gives 8192 / 0.00001 / 1e6 =
            // 819.2 MB/s.
            const double bytes = 2.0 * static_cast<double>(size);
            const double oursRate = bytes / oursSeconds / 1e6;
            const double theirRate = bytes / theirSeconds / 1e6;
            char name[64];
            std::snprintf(name, sizeof name, "%zu B, %zu-byte key", size, keyLength);
            // A ratio above 1 means ours is faster.
            std::printf("%-22s %12.1f %12.1f %8.2f\n", name, oursRate, theirRate,
                        oursRate / theirRate);
        }
    }

    std::printf("\nPer call: encrypt + decrypt of a 60-byte line as padded strings\n");
    const std::string key = randomBytes(rng, 56);
    const std::string line = randomBytes(rng, 60);
    std::string text;
    const double reused = secondsPerCall([&] {
        // Restoring the line on each call keeps the input the same, whatever the previous call
        // left.
        text = line;
        korvex::blowfishEncryptString(text, key);
        korvex::blowfishDecryptString(text, key);
        keep(text);
    });
    const double fresh = secondsPerCall([&] {
        // What a per-call key schedule costs: one new keyed state for each direction.
        text = line;
        // 60 bytes plus 4 make 64, a whole number of 8-byte blocks for encryptBlocks.
        text.append(4, '\x04');
        // Each temporary BlowfishKey builds its own key state and is destroyed at the end of its
        // statement.
        korvex::BlowfishKey(key).encryptBlocks(reinterpret_cast<std::uint8_t*>(text.data()),
                                               text.size());
        korvex::BlowfishKey(key).decryptBlocks(reinterpret_cast<std::uint8_t*>(text.data()),
                                               text.size());
        keep(text);
    });
    std::printf("%-34s %10.0f ns\n", "reused key (cached state)", reused * 1e9);
    std::printf("%-34s %10.0f ns\n", "fresh BlowfishKey per direction", fresh * 1e9);
    // How many times longer a call takes when the key state is built anew.
    std::printf("%-34s %10.1fx\n", "fresh / reused", fresh / reused);
    return 0;
}
