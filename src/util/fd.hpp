// Plain POSIX file descriptors: one owner that closes it on every way out,
// and a write that hands over every byte.
#pragma once

#include <string_view>

namespace orvalis::fdio {

// Owns an open descriptor (or none, -1) and closes it when it goes away.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes the held descriptor, if any, and takes `fd` instead.
    void reset(int fd = -1);
    // Gives the descriptor up without closing it.
    int release();
    // Closes now and answers the close's own failure (0 or an errno).
    int close_checked();

private:
    int fd_ = -1;
};

// Writes all of `bytes`, going on after an interrupted call; 0 or the errno
// that stopped it.
int write_all(int fd, std::string_view bytes);

}  // namespace orvalis::fdio
