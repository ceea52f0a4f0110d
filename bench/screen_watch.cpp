// Times a change on screen from outside the program that makes it: polls a
// region of the X screen and prints, once the region has stayed the same
// for a while, how long after a given moment it last changed.
//
//   zarn-bench-watch T0_MS X Y W H [QUIET_MS] [TIMEOUT_MS]
//
// T0_MS is the moment (milliseconds since the epoch, as `date +%s%3N`
// gives it) the input that starts the change was sent. Prints the
// milliseconds from T0 to the last change, or -1 when nothing changed.
//
// It runs beside the program it measures on the same machine, so it reads
// the screen with plain xcb: one GetImage per poll, compared byte for byte
// with the one before, with no toolkit and no image conversions.
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

namespace {

long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

struct FreeReply {
    void operator()(xcb_get_image_reply_t* reply) const { std::free(reply); }
};
using Image = std::unique_ptr<xcb_get_image_reply_t, FreeReply>;

bool same(const Image& a, const Image& b)
{
    const int length = xcb_get_image_data_length(a.get());
    return length == xcb_get_image_data_length(b.get())
        && std::memcmp(xcb_get_image_data(a.get()), xcb_get_image_data(b.get()), length) == 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: zarn-bench-watch T0_MS X Y W H [QUIET_MS] [TIMEOUT_MS]\n");
        return 2;
    }
    const long long t0 = std::atoll(argv[1]);
    const int x = std::atoi(argv[2]);
    const int y = std::atoi(argv[3]);
    const int w = std::atoi(argv[4]);
    const int h = std::atoi(argv[5]);
    const long long quiet = argc > 6 ? std::atoll(argv[6]) : 1500;
    const long long timeout = argc > 7 ? std::atoll(argv[7]) : 30000;
    const bool verbose = std::getenv("ZARN_WATCH_VERBOSE") != nullptr;

    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "zarn-bench-watch: cannot open the X display\n");
        xcb_disconnect(connection);
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0) {
        std::fprintf(stderr, "zarn-bench-watch: no screen %d on the X display\n", screenNumber);
        xcb_disconnect(connection);
        return 1;
    }
    const xcb_screen_t* screen = screens.data;

    // Each poll's reply is the image itself: the newer of two replies is
    // kept and the other freed, so nothing is copied.
    const auto grab = [&]() -> Image {
        xcb_generic_error_t* error = nullptr;
        const xcb_get_image_cookie_t cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
            static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h),
            std::numeric_limits<uint32_t>::max());
        Image image(xcb_get_image_reply(connection, cookie, &error));
        if (!image) {
            std::fprintf(stderr, "zarn-bench-watch: cannot read the screen (X error %d)\n",
                error ? error->error_code : -1);
            std::free(error);
            xcb_disconnect(connection);
            std::exit(1);
        }
        return image;
    };

    Image last = grab();
    long long lastChange = -1;
    long long stableSince = nowMs();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Image now = grab();
        const long long at = nowMs();
        if (!same(now, last)) {
            if (verbose)
                std::fprintf(stderr, "change at %lld ms\n", at - t0);
            last = std::move(now);
            lastChange = at;
            stableSince = at;
        } else if (lastChange >= 0 && at - stableSince >= quiet) {
            break;
        }
        if (at - t0 > timeout)
            break;
    }
    std::printf("%lld\n", lastChange < 0 ? -1LL : lastChange - t0);
    last.reset();
    xcb_disconnect(connection);
    return 0;
}
