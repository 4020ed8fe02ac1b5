#include "shortpath.h"

namespace {

const char ELLIPSIS[] = "...";

class Fitter {
public:
    Fitter(int width, TextWidth measure, void* context) : width(width), measure(measure), context(context) {}

    bool Fits(const std::string& text) const { return measure(text.data(), text.size(), context) <= width; }

private:
    int width;
    TextWidth measure;
    void* context;
};

// "..." and the longest end of `path` that fits, found by halving: a
// shorter end is never wider. Only "..." when no end fits.
std::string EllipsisAndEnd(const std::string& path, const Fitter& fitter)
{
    std::size_t fitting = 0; // bytes of the end known to fit
    std::size_t tooMany = path.size();
    while (tooMany - fitting > 1) {
        const std::size_t middle = fitting + (tooMany - fitting) / 2;
        if (fitter.Fits(ELLIPSIS + path.substr(path.size() - middle)))
            fitting = middle;
        else
            tooMany = middle;
    }
    return ELLIPSIS + path.substr(path.size() - fitting);
}

} // namespace

std::string ShortenedPath(const std::string& path, int width, TextWidth measure, void* context)
{
    const Fitter fitter(width, measure, context);
    if (fitter.Fits(path))
        return path;
    const std::size_t firstSeparator = path.find('\\');
    if (firstSeparator != std::string::npos) {
        // The first folder, then the last parts from the most that fit.
        const std::string head = path.substr(0, firstSeparator + 1) + ELLIPSIS;
        for (std::size_t at = path.find('\\', firstSeparator + 1); at != std::string::npos;
             at = path.find('\\', at + 1)) {
            const std::string shortened = head + path.substr(at);
            if (fitter.Fits(shortened))
                return shortened;
        }
        // The file name whole rather than the first folder.
        const std::string nameOnly = ELLIPSIS + path.substr(path.rfind('\\'));
        if (fitter.Fits(nameOnly))
            return nameOnly;
    }
    return EllipsisAndEnd(path, fitter);
}
