// orvalis-update-builder: makes signed launcher updates for the end-to-end
// tests, with a key from `openssl genpkey -algorithm ed25519`.
//
//   orvalis-update-builder public-key KEY.pem
//       prints the launcher's public key setting for KEY.pem
//   orvalis-update-builder pack KEY.pem PROGRAM VERSION ARCHIVE
//       writes ARCHIVE (.tar.gz) holding a copy of the test-build PROGRAM
//       that reports VERSION, and prints the archive's signature
//   orvalis-update-builder sign KEY.pem FILE
//       prints FILE's signature
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "update_builder.hpp"

namespace {

int usage() {
    std::cerr << "usage: orvalis-update-builder public-key KEY.pem\n"
                 "       orvalis-update-builder pack KEY.pem PROGRAM VERSION ARCHIVE\n"
                 "       orvalis-update-builder sign KEY.pem FILE\n";
    return 2;
}

int failed(const std::string& message) {
    std::cerr << "orvalis-update-builder: " << message << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace orvalis::testing;
    if (argc < 3) return usage();
    const std::string command = argv[1];
    auto key = SigningKey::from_pem_file(argv[2]);
    if (!key) return failed(key.error());

    if (command == "public-key" && argc == 3) {
        std::cout << key->public_key_setting() << "\n";
        return 0;
    }
    if (command == "sign" && argc == 4) {
        auto signature = key->sign_file(argv[3]);
        if (!signature) return failed(signature.error());
        std::cout << *signature << "\n";
        return 0;
    }
    if (command == "pack" && argc == 6) {
        const std::filesystem::path program = argv[3];
        std::ifstream in(program, std::ios::binary);
        if (!in) return failed("Cannot read " + program.string());
        std::stringstream buffer;
        buffer << in.rdbuf();
        auto patched = with_test_version(buffer.str(), argv[4]);
        if (!patched) return failed(patched.error());
        const std::filesystem::path archive = argv[5];
        if (auto written = write_tar_gz(archive, {{.name = program.filename().string(),
                                               .content = *patched,
                                               .type = ArchiveEntry::Type::File,
                                               .link_target = {},
                                               .mode = 0755}});
            !written) {
            return failed(written.error());
        }
        auto signature = key->sign_file(archive);
        if (!signature) return failed(signature.error());
        std::cout << *signature << "\n";
        return 0;
    }
    return usage();
}
