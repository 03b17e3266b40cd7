// Times the launcher's check of a release statement in process: parsing and verifying
// the signature, expiry and serial, and the SHA-256 of the step list it states.
//   release_check_bench [STEPS...]     (default 20 1000)
// Prints per step count: statement bytes, list bytes, microseconds per check (median of
// 200 rounds).
#include <cryptopp/osrng.h>
#include <cryptopp/xed25519.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/config/release_statement.h"

namespace {

// A step list of `steps` steps as the publisher writes them (check values of a
// 3072-bit key), and its signed statement.
struct Release {
    std::string list;
    std::string statement;
    config::release::PublicKey key{};
};

// Works in a fixed order: the list is finished first, then hashed into the statement, then the
// rendered body is signed. Text appended to the list after its hash is taken would make the check
// in main fail.
Release makeRelease(int steps) {
    Release made;
    made.list = "[updateinfo]\nupdateindex=" + std::to_string(steps) + "\n";
    config::release::Statement statement;
    // main passes usableAt 1766300001 and 1766299999, one either side of this serial, with the
    // expiry far above both. Change these numbers together.
    statement.serial = 1766300000;
    statement.expires = 4000000000;
    for (int n = 1; n <= steps; ++n) {
        char name[32];
        // Pads to at least four digits: step 7 gives "step_0007", step 12345 gives "step_12345".
        // Even the longest int fits the buffer.
        std::snprintf(name, sizeof name, "step_%04d", n);
        made.list += '[';
        // The 512 filler characters match 3072 bits: 384 bytes take 512 characters in base64.
        made.list += std::to_string(n) + "]\nversion=" + std::to_string(n) +
                     "\ntorrenturl=torrents/" + name + ".torrent\nfileurl=steps/" + name +
                     ".zip\nsubfileurl=\nvalidation=" + std::string(512, 'Q') + "\n";
        // No step archive exists here; the size is fixed and the digest is that of the step's
        // name, which gives a well-formed value that differs per step.
        statement.steps.push_back({n,
                                   std::string("steps/") + name + ".zip",
                                   {123456789, config::release::sha256Hex(name)}});
    }
    statement.lists = {
        {config::release::kStepListName, {made.list.size(), config::release::sha256Hex(made.list)}},
        {config::release::kFileListName, {1000, config::release::sha256Hex("x")}}};
    // Each release gets a fresh key pair, so its statement verifies only with the key returned
    // beside it.
    CryptoPP::AutoSeededRandomPool rng;
    CryptoPP::byte seed[32];
    rng.GenerateBlock(seed, sizeof seed);
    CryptoPP::ed25519::Signer signer(seed);
    CryptoPP::ed25519::Verifier verifier(signer);
    // GetPublicKey returns a general base type; the cast reaches the raw 32 bytes and would throw
    // if the type were another.
    const auto& half = dynamic_cast<const CryptoPP::ed25519PublicKey&>(verifier.GetPublicKey());
    std::copy_n(half.GetPublicKeyBytePtr(), 32, made.key.begin());
    const std::string body = config::release::renderBody(statement);
    config::release::Signature signature{};
    signer.SignMessage(rng, reinterpret_cast<const CryptoPP::byte*>(body.data()), body.size(),
                       signature.data());
    // The signature is added after signing, so it covers the body alone.
    made.statement = config::release::withSignature(body, signature);
    return made;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {20, 1000};
    for (const int steps : counts) {
        // Built outside the timed rounds, so key generation and signing don't count.
        const Release made = makeRelease(steps);
        std::vector<double> micros;
        for (int round = 0; round < 200; ++round) {
            const auto start = std::chrono::steady_clock::now();
            const auto statement = config::release::checkStatement(made.statement, made.key);
            // The order matters: the statement is dereferenced only once it is known to be
            // present.
            const bool usable =
                statement && config::release::usableAt(*statement, 1766300001, 1766299999) &&
                config::release::matchesList(*statement, config::release::kStepListName, made.list);
            const auto end = std::chrono::steady_clock::now();
            // A failed check may skip later steps and look fast, so it ends the run instead of
            // entering the figures.
            if (!usable) {
                std::fprintf(stderr, "the statement did not check\n");
                return 1;
            }
            micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
        std::sort(micros.begin(), micros.end());
        // With 200 sorted rounds the median is element 100, the upper of the two middle values,
        // and the front is the minimum.
        std::printf("%5d steps  statement %7zu bytes  list %8zu bytes  check %8.1f us (min %.1f)\n",
                    steps, made.statement.size(), made.list.size(), micros[micros.size() / 2],
                    micros.front());
    }
    return 0;
}
