// Ends through the updater's handler of uncaught exceptions: with an
// exception nothing catches, (argument "none") with no exception at all, or
// (argument "library") with one the C++ library raises itself.
#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "none") == 0)
        std::terminate();
    if (argc > 1 && std::strcmp(argv[1], "library") == 0) {
        std::vector<int> empty;
        return empty.at(static_cast<std::size_t>(argc));
    }
    throw std::runtime_error("the probe's own failure");
}
