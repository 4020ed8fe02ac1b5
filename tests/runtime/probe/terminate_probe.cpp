// Ends through the updater's handler of uncaught exceptions: with an
// exception nothing catches, or (argument "none") with no exception at all.
#include <cstring>
#include <exception>
#include <stdexcept>

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "none") == 0)
        std::terminate();
    throw std::runtime_error("the probe's own failure");
}
