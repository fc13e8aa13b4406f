#include "playback/film_loading.h"

#include <new>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "avi/avi_reader.h"
#include "decoder/decoder.h"
#include "decoder/decoder_exit.h"
#include "decoder/decoder_state.h"
#include "decoder/header_probe.h"
#include "decoder/packet_threads.h"
#include "decoder/postprocess.h"
#include "platform/sync.h"
#include "platform/ui.h"
#include "playback/clock.h"
#include "playback/frame_queue.h"
#include "playback/playback_thread.h"
#include "playback/player_state.h"
#include "playback/reader_thread.h"

namespace corvimo {

AviReader* film = nullptr;
std::mutex film_lock;

namespace {
std::atomic<bool> loaded{false};
std::atomic<double> frame_rate{0.0};
std::atomic<PixelAspect> pixel_aspect{PixelAspect{}};  // read whole, never half of a load's
std::atomic<int> film_wanted{0};
std::atomic<uint64_t> loads{0};

void tell_ui(const std::string& status) {
    if (!services.ui) return;
    if (status.empty()) {
        services.ui->set_status_text("");
    } else {
        services.ui->clear_preview();
        services.ui->set_status_text(status);
    }
    services.ui->invalidate_and_repaint();
}

// Why the film just opened cannot be played, or empty when it can.
std::string refusal(const AviReader* reader, int opened, const std::string& path) {
    const std::string name = "\"" + path + "\"";
    if (!reader || !reader->file) return "Cannot open " + name + ".";
    if (reader->file->handle < 0)
        return "Cannot open " + name + ": " + open_failure(*reader->file) + ".";
    if (opened != 1) return name + " is not an AVI file.";
    if (reader->frame_count <= 0 || !reader->video_index) return name + " holds no video frames.";
    return "";
}

// Why the first frame, with the picture size it gives, cannot be played; empty when it can.
std::string refusal_of_first_frame(int code, int32_t width, int32_t height,
                                   const std::string& path) {
    const std::string name = "\"" + path + "\"";
    if (code == EXIT_NO_VOL_START_CODE)
        return name + ": its first frame has " + decoder_exit_feature(code) + ".";
    if (code == EXIT_FRAME_STORE) {
        return name + ": no memory for pictures of " + std::to_string(width) + " x " +
               std::to_string(height) + " pixels.";
    }
    if (code != 0)
        return name + " uses " + decoder_exit_feature(code) + ", which Corvimo does not play.";
    if (width <= 0 || height <= 0 || width > MAX_PICTURE_SIZE || height > MAX_PICTURE_SIZE) {
        return name + ": a picture of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels is not supported.";
    }
    return "";
}

// Stops the reader of the film loaded before and lets the film go.
void unload() {
    player.stop_reading = true;
    player.paused = false;
    player.fast_forward = false;
    wait_for_reader_end();
    player.stop_requested = false;
    loaded = false;
    AviReader::destroy(film);
    film = nullptr;
    queue_flush();
}
}  // namespace

WindowFilmLock::WindowFilmLock() {
    film_wanted += 1;
    film_lock.lock();
    film_wanted -= 1;
}

WindowFilmLock::~WindowFilmLock() { film_lock.unlock(); }

bool window_wants_film() { return film_wanted > 0; }

bool film_loaded() { return loaded; }

PixelAspect choose_pixel_aspect(const int vol_par[2], const AviReader& reader) {
    int64_t w = 1, h = 1;
    if (vol_par[0] > 0 && vol_par[1] > 0) {
        w = vol_par[0];
        h = vol_par[1];
    } else if (reader.frame_aspect_x > 0 && reader.frame_aspect_y > 0) {
        // A frame of W x H pixels shown at x:y has pixels of (x * H):(y * W).
        const int64_t fw = reader.frame_aspect_width > 0 ? reader.frame_aspect_width : reader.width;
        const int64_t fh =
            reader.frame_aspect_height > 0 ? reader.frame_aspect_height : reader.height;
        if (fw > 0 && fh > 0) {
            w = reader.frame_aspect_x * fh;
            h = reader.frame_aspect_y * fw;
        }
    }
    const int64_t g = std::gcd(w, h);
    w /= g;
    h /= g;
    // Beyond 255:1 either way the ratio is not a pixel's shape: such a film shows square pixels.
    if (w > 255 * h || h > 255 * w) return {};
    return {int(w), int(h)};
}

PixelAspect film_pixel_aspect() {
    if (!loaded) return {};
    return pixel_aspect.load();
}

double film_frame_rate() { return frame_rate; }

int output_mode_for(bool rotate, bool doubled, bool preview) {
    if (rotate) return doubled && !preview ? OUTPUT_RGB565_ROTATED_DOUBLE : OUTPUT_RGB565_ROTATED;
    return doubled && !preview ? OUTPUT_RGB565_DOUBLE : OUTPUT_RGB565;
}

int setup_decoder(bool preview) {
    DecoderParams params{player.frame_width, player.frame_height, 0,
                         output_mode_for(player.opt_rotate, player.opt_double, preview)};
    if (const int code = init_decoder_or_exit_code(params); code != 0) return code;
    set_packet_threads(packet_threads_for(player.frame_width, player.frame_height,
                                          std::thread::hardware_concurrency()));
    int32_t level = player.opt_clean_video ? POSTPROC_CLEAN_VIDEO : 0;
    decoder_call(nullptr, OP_SET_POSTPROC, &level);
    if (film) configure_decoder(film->video_config);
    return 0;
}

int decode_film_frame(int frame, const uint8_t* data, int32_t length, bool unseen) {
    const int code = decode_frame_vops_or_exit_code(data, length, unseen);
    if (code != 0 && services.observer) services.observer->frame_damaged(frame, code);
    return code;
}

void release_decoder() { decoder_call(nullptr, OP_RELEASE, nullptr); }

void refuse_playback(int code) {
    tell_ui(refusal_of_first_frame(code, player.frame_width, player.frame_height, current_path()));
}

uint64_t film_loads() { return loads; }

void load_file() {
    wait_for_playback_thread();
    WindowFilmLock guard;
    unload();
    loads += 1;

    const std::string path = current_path();
    AviReader* reader = AviReader::create(path);
    const int opened = reader && reader->file && reader->file->handle >= 0 ? reader->open() : 0;
    const std::string why = refusal(reader, opened, path);
    if (!why.empty()) {
        AviReader::destroy(reader);
        tell_ui(why);
        return;
    }
    film = reader;
    size_frame_slots(slot_capacity_for(reader->largest_frame));
    restart_count(reader->frame_count.load(), services.tick_source(), false);
    start_reader(reader, true);
    auto give_up = [&](const std::string& why) {
        unload();
        tell_ui(why);
    };
    if (wait_for_frame() != FrameWait::ready) {
        give_up("\"" + path + "\" holds no video frames.");  // not one frame could be read
        return;
    }
    const FrameSlot* first = queue_head();
    // The stores, the preview and the display take the size the first frame's VOL header gives,
    // never a stream header's alone. A VOL header in the stream's configuration comes before the
    // frame's own.
    std::vector<uint8_t> probed(reader->video_config);
    probed.insert(probed.end(), first->data.data(), first->data.data() + first->length);
    const HeaderProbe probe = probe_headers(probed.data(), int32_t(probed.size()));
    int32_t width = reader->width, height = reader->height;
    int vol_par[2] = {0, 0};
    if (probe.vol_found) {
        width = probe.vol.video_object_layer_width;
        height = probe.vol.video_object_layer_height;
        pixel_aspect_ratio(probe.vol, vol_par[0], vol_par[1]);
    }
    if (const std::string why = refusal_of_first_frame(probe.refusal, width, height, path);
        !why.empty()) {
        give_up(why);
        return;
    }
    std::unique_lock decoding(decoder_lock);  // the decoder is this load's until it is released
    player.frame_width = int16_t(width);
    player.frame_height = int16_t(height);
    pixel_aspect = choose_pixel_aspect(vol_par, *reader);
    if (const int code = setup_decoder(true); code != 0) {
        release_decoder();
        decoding.unlock();
        give_up(refusal_of_first_frame(code, width, height, path));
        return;
    }

    int w = player.frame_width, h = player.frame_height;
    if (player.opt_rotate) std::swap(w, h);
    std::vector<uint16_t> preview;
    try {
        preview.assign(size_t(w) * size_t(h), 0);
    } catch (const std::bad_alloc&) {
        release_decoder();
        decoding.unlock();
        give_up("\"" + path + "\": no memory for its preview.");
        return;
    }
    // The frame stays queued, so the next playback starts with it. The preview is the film's
    // first picture in display order: the first frame's, or the reference it holds back.
    decode_film_frame(first->frame, first->data.data(), first->length, false);
    if (pictures_waiting() == 0) finish_pictures();
    take_picture(preview.data(), 1, 0);
    // A header rate of 0 or beyond reason gives way to the rate the first VOL fixes, or to 25.
    frame_rate = playing_frame_rate(reader->frames_per_second, decoder_state);
    release_decoder();
    decoding.unlock();
    loaded = true;
    if (services.ui) services.ui->set_preview(preview.data(), w, h);
    tell_ui("");
}

}  // namespace corvimo
