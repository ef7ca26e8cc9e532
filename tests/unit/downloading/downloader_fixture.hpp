// What every downloader test against the fixture server stands on: a
// temporary directory, the loopback fixture server, virtual time, a random
// source that always answers 0, an optional rename stand-in, and the log of
// the downloader under test.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "downloading/effects.hpp"
#include "fixture_server.hpp"
#include "log_capture.hpp"
#include "temp_dir.hpp"
#include "virtual_time.hpp"

namespace orvalis::testing {

class DownloaderFixture : public ::testing::Test {
protected:
    explicit DownloaderFixture(std::string_view log_target) : log(log_target) {}

    // The downloader's effects: this fixture's time, random source, writer and rename.
    downloading::Effects effects() {
        downloading::Effects e;
        e.clock = &clock;
        e.sleeper = &sleeper;
        e.rng = &rng;
        e.write = write;
        e.rename = rename;
        return e;
    }

    TempDir dir;
    FixtureServer server;
    VirtualClock clock;
    RecordingSleeper sleeper{clock};
    FixedRng rng{0};
    downloading::WriteFn write;
    downloading::RenameFn rename;
    LogCapture log;
};

}  // namespace orvalis::testing
