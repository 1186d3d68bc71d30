#include "host/receiver/ScreenRecorder.h"

#include "host/receiver/Console.h"
#include "host/receiver/VideoSource.h"
#include "host/receiver/VideoWriter.h"
#include "host/screenshot/Background.h"
#include "host/screenshot/ContactSheet.h"
#include "host/screenshot/ImageScale.h"
#include "host/screenshot/Screenshot.h"
#include "host/screenshot/TestPicture.h"

#include <algorithm>
#include <cmath>
#include <zlib.h>

namespace {

// Sample counts over a span: the times from + k * step before to. A
// thousandth of a step of slack keeps a span of whole steps from gaining a
// sample by rounding.
std::size_t countOver(double from, double to, double step)
{
    if (!(to > from) || !(step > 0))
        return 0;
    return static_cast<std::size_t>(std::ceil((to - from) / step - 1e-3));
}

}  // namespace

ScreenRecorder::ScreenRecorder(RecorderSettings settings) : settings_(std::move(settings))
{
    if (!settings_.video.empty())
        frames_.assign(countOver(settings_.from, settings_.to, 1.0 / VideoWriter::kFramesPerSecond), -1);
    if (!settings_.sheet.empty())
        tiles_.assign(countOver(settings_.from, settings_.to, settings_.every), -1);
}

std::vector<double> ScreenRecorder::tileTimes() const
{
    std::vector<double> times;
    for (std::size_t k = 0; k < tiles_.size(); ++k)
        times.push_back(tileTime(k));
    return times;
}

double ScreenRecorder::tileTime(std::size_t k) const
{
    // The middle of its stretch; the last stretch ends with the run.
    const double begin = settings_.from + static_cast<double>(k) * settings_.every;
    return (begin + std::min(begin + settings_.every, settings_.to)) / 2;
}

std::size_t ScreenRecorder::frameCount() const
{
    return frames_.size();
}

double ScreenRecorder::nextTime() const
{
    double next = std::numeric_limits<double>::infinity();
    if (nextFrame_ < frames_.size())
        next = settings_.from + static_cast<double>(nextFrame_) / VideoWriter::kFramesPerSecond;
    if (nextTile_ < tiles_.size())
        next = std::min(next, tileTime(nextTile_));
    return next;
}

void ScreenRecorder::sample(double now)
{
    if (nextTime() > now)
        return;
    RgbaImage screen;
    std::string error;
    int index = -1;
    if (captureScreen(settings_.framebuffer, screen, error)) {
        if (screens_.empty() || screen.pixels != lastRaw_ || screens_.back().width != screen.width) {
            Screen kept;
            kept.width = screen.width;
            kept.height = screen.height;
            uLongf size = compressBound(static_cast<uLong>(screen.pixels.size()));
            kept.deflated.resize(size);
            if (compress2(kept.deflated.data(), &size, screen.pixels.data(), static_cast<uLong>(screen.pixels.size()),
                          1)
                == Z_OK) {
                kept.deflated.resize(size);
                screens_.push_back(std::move(kept));
                lastRaw_ = std::move(screen.pixels);
            }
        }
        if (!screens_.empty())
            index = static_cast<int>(screens_.size()) - 1;
    } else if (failure_.empty()) {
        failure_ = "the screen could not be read: " + error;
    }
    while (nextFrame_ < frames_.size()
           && settings_.from + static_cast<double>(nextFrame_) / VideoWriter::kFramesPerSecond <= now)
        frames_[nextFrame_++] = index;
    while (nextTile_ < tiles_.size() && tileTime(nextTile_) <= now)
        tiles_[nextTile_++] = index;
}

bool ScreenRecorder::inflate(std::size_t index, RgbaImage& image) const
{
    if (index >= screens_.size())
        return false;
    const Screen& s = screens_[index];
    image = RgbaImage(s.width, s.height);
    uLongf size = static_cast<uLongf>(image.pixels.size());
    return uncompress(image.pixels.data(), &size, s.deflated.data(), static_cast<uLong>(s.deflated.size())) == Z_OK
           && size == image.pixels.size();
}

RgbaImage ScreenRecorder::compose(const RgbaImage& screen, const RgbaImage& background) const
{
    const RgbaImage picture = composite(background, screen);
    int w = 0, h = 0;
    displaySize(screen.width, screen.height, settings_.wide, w, h);
    return w == picture.width && h == picture.height ? picture : scaleImage(picture, w, h);
}

bool ScreenRecorder::writeSheet(std::string& error) const
{
    // A screen of the stand-in's size; a tile missed (the run ended early)
    // shows the background alone.
    RgbaImage first;
    if (!screens_.empty())
        inflate(0, first);
    const int width = first.width > 0 ? first.width : 720;
    const int height = first.height > 0 ? first.height : 576;
    RgbaImage background;
    if (!makeBackground(settings_.background, width, height, background, error))
        return false;
    VideoSource source;
    const bool haveSource = openSource(source, width, height);
    int w = 0, h = 0;
    displaySize(width, height, settings_.wide, w, h);
    ContactSheet sheet(w / 2, h / 2);
    const std::vector<double> times = tileTimes();
    for (std::size_t k = 0; k < tiles_.size(); ++k) {
        RgbaImage screen(width, height);
        if (tiles_[k] >= 0 && !inflate(static_cast<std::size_t>(tiles_[k]), screen))
            screen = RgbaImage(width, height);
        const RgbaImage* picture = haveSource ? source.pictureAt(times[k]) : nullptr;
        sheet.add(compose(screen, picture != nullptr ? *picture : background), times[k]);
    }
    return sheet.write(settings_.sheet, error);
}

bool ScreenRecorder::openSource(VideoSource& source, int width, int height) const
{
    if (settings_.videoPid < 0)
        return false;
    std::string why;
    if (source.open(settings_.stream, settings_.videoPid, settings_.firstClock, width, height, settings_.from, why))
        return true;
    consoleMessage("pictures: " + why + "; the background is shown instead");
    return false;
}

bool ScreenRecorder::writeVideo(std::string& error) const
{
    RgbaImage first;
    if (!screens_.empty())
        inflate(0, first);
    const int width = first.width > 0 ? first.width : 720;
    const int height = first.height > 0 ? first.height : 576;
    RgbaImage background;
    if (!makeBackground(settings_.background, width, height, background, error))
        return false;
    VideoSource source;
    const bool haveSource = openSource(source, width, height);
    int w = 0, h = 0;
    displaySize(width, height, settings_.wide, w, h);
    VideoWriter writer;
    if (!writer.open(settings_.video, w, h, error))
        return false;
    RgbaImage screen(width, height);
    int inflated = -1;
    for (std::size_t k = 0; k < frames_.size(); ++k) {
        const double t = settings_.from + static_cast<double>(k) / VideoWriter::kFramesPerSecond;
        if (frames_[k] != inflated) {
            if (frames_[k] < 0 || !inflate(static_cast<std::size_t>(frames_[k]), screen))
                screen = RgbaImage(width, height);
            inflated = frames_[k];
        }
        const RgbaImage* picture = haveSource ? source.pictureAt(t) : nullptr;
        if (!writer.write(compose(screen, picture != nullptr ? *picture : background), error))
            return false;
    }
    return writer.finish(error);
}

bool ScreenRecorder::finish(std::string& error)
{
    std::string failures = failure_;
    const auto note = [&failures](const std::string& e) { failures += (failures.empty() ? "" : "; ") + e; };
    std::string e;
    if (!settings_.sheet.empty() && !writeSheet(e))
        note(e);
    if (!settings_.video.empty() && !writeVideo(e))
        note(e);
    error = failures;
    return failures.empty();
}
