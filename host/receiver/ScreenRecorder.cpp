/*
 * Samples the screen during a run and draws a contact sheet and a video from the samples
 * afterwards. The constructor lays out one slot per video frame and per tile; sample() fills the
 * slots that have come due with an index into the list of kept screens, and nextTime() tells the
 * caller when the next one is due. finish() then opens a scene for each output and composes every
 * slot through view(). Slots are filled in time order, so the two next-slot counters only move
 * forward.
 */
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
    // Also refuses a step of 0, which would divide by zero, and NaN in the span.
    if (!(to > from) || !(step > 0))
        return 0;
    // A span of 10 s at 0.04 s per frame gives 250 samples, even if the division yields slightly
    // more than 250.
    return static_cast<std::size_t>(std::ceil((to - from) / step - 1e-3));
}

}  // namespace

ScreenRecorder::ScreenRecorder(RecorderSettings settings) : settings_(std::move(settings))
{
    // Slots start at -1, no screen, and those that the run never reaches stay so. An output
    // without a path gets no slots, so it never asks for a sample.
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
    // For a run from 0 to 25 with tiles every 10 seconds, the times are 5, 15 and 22.5.
    return (begin + std::min(begin + settings_.every, settings_.to)) / 2;
}

std::size_t ScreenRecorder::frameCount() const
{
    return frames_.size();
}

double ScreenRecorder::nextTime() const
{
    // Stays infinite once both slot lists are used up, so sample() then returns at its first test.
    double next = std::numeric_limits<double>::infinity();
    if (nextFrame_ < frames_.size())
        next = settings_.from + static_cast<double>(nextFrame_) / VideoWriter::kFramesPerSecond;
    if (nextTile_ < tiles_.size())
        next = std::min(next, tileTime(nextTile_));
    return next;
}

void ScreenRecorder::sample(double now)
{
    // Avoids reading the screen when no slot is due.
    if (nextTime() > now)
        return;
    RgbaImage screen;
    std::string error;
    int index = -1;
    if (captureScreen(settings_.framebuffer, screen, error)) {
        // The width is compared as well because screens of different shapes can have the same
        // number of bytes.
        if (screens_.empty() || screen.pixels != lastRaw_ || screens_.back().width != screen.width) {
            Screen kept;
            kept.width = screen.width;
            kept.height = screen.height;
            uLongf size = compressBound(static_cast<uLong>(screen.pixels.size()));
            kept.deflated.resize(size);
            // Level 1 is zlib's fastest, as this runs while the daemon is drawing. On success size
            // holds the compressed length, to which the buffer is then cut.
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
        // Only the first failure is kept, for finish() to report; the samples due now get -1.
        failure_ = "the screen could not be read: " + error;
    }
    // One reading serves all slots that are due. If the first call comes at 0.1 s in a run from 0,
    // frames 0, 1 and 2 (0, 0.04 and 0.08 s) share the same screen.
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
    // The size is checked too, since a shorter result would leave part of the image unfilled.
    return uncompress(image.pixels.data(), &size, s.deflated.data(), static_cast<uLong>(s.deflated.size())) == Z_OK
           && size == image.pixels.size();
}

// What the sheet and the video are drawn from: the screen's size (the
// stand-in's), the background, the service's decoded video when it has one.
struct ScreenRecorder::Scene {
    int width = 720;
    int height = 576;
    int displayWidth = 720;
    int displayHeight = 576;
    RgbaImage background;
    VideoSource source;
    bool haveSource = false;
    RgbaImage screen;
    // The index of the screen now held in `screen`; -2 differs from every index and from -1, so
    // the first view() fills it.
    int inflated = -2;
};

bool ScreenRecorder::openScene(Scene& scene, std::string& error) const
{
    RgbaImage first;
    // The first kept screen sets the size for the whole output; without one the defaults of 720 by
    // 576 stand.
    if (!screens_.empty() && inflate(0, first)) {
        scene.width = first.width;
        scene.height = first.height;
    }
    if (!makeBackground(settings_.background, scene.width, scene.height, scene.background, error))
        return false;
    displaySize(scene.width, scene.height, settings_.wide, scene.displayWidth, scene.displayHeight);
    // A video that cannot be opened is no failure of the output: a message is given and view()
    // falls back to the background.
    if (settings_.videoPid >= 0) {
        std::string why;
        scene.haveSource = scene.source.open(settings_.stream, settings_.videoPid, settings_.firstClock, scene.width,
                                             scene.height, settings_.from, why);
        if (!scene.haveSource)
            consoleMessage("pictures: " + why + "; the background is shown instead");
    }
    return true;
}

RgbaImage ScreenRecorder::view(Scene& scene, int screenIndex, double t) const
{
    // A sample missed (the run ended early) or unreadable shows the picture alone.
    if (screenIndex != scene.inflated) {
        // A screen of another size than the scene's, as after a change of mode during the run, is
        // replaced by a blank one, because the picture and the background are made for the scene's
        // size.
        if (screenIndex < 0 || !inflate(static_cast<std::size_t>(screenIndex), scene.screen)
            || scene.screen.width != scene.width || scene.screen.height != scene.height)
            scene.screen = RgbaImage(scene.width, scene.height);
        scene.inflated = screenIndex;
    }
    // A null picture at this time also falls back to the background.
    const RgbaImage* picture = scene.haveSource ? scene.source.pictureAt(t) : nullptr;
    const RgbaImage composed = composite(picture != nullptr ? *picture : scene.background, scene.screen);
    if (composed.width == scene.displayWidth && composed.height == scene.displayHeight)
        return composed;
    return scaleImage(composed, scene.displayWidth, scene.displayHeight);
}

bool ScreenRecorder::writeSheet(std::string& error) const
{
    Scene scene;
    if (!openScene(scene, error))
        return false;
    // Tiles are half the display size in both directions.
    ContactSheet sheet(scene.displayWidth / 2, scene.displayHeight / 2);
    const std::vector<double> times = tileTimes();
    for (std::size_t k = 0; k < tiles_.size(); ++k)
        sheet.add(view(scene, tiles_[k], times[k]), times[k]);
    return sheet.write(settings_.sheet, error);
}

bool ScreenRecorder::writeVideo(std::string& error) const
{
    Scene scene;
    VideoWriter writer;
    if (!openScene(scene, error) || !writer.open(settings_.video, scene.displayWidth, scene.displayHeight, error))
        return false;
    for (std::size_t k = 0; k < frames_.size(); ++k) {
        // The same formula as in nextTime() and sample(), so the service's picture matches the
        // moment for which the screen was taken.
        const double t = settings_.from + static_cast<double>(k) / VideoWriter::kFramesPerSecond;
        if (!writer.write(view(scene, frames_[k], t), error))
            return false;
    }
    return writer.finish(error);
}

bool ScreenRecorder::finish(std::string& error)
{
    // Starts from a failure noted while sampling, so the result can be false although both files
    // were written. The sheet and the video are tried independently, and their errors are joined
    // with "; ".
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
