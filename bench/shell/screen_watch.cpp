// A real key or mouse button through the X server, and the time until an area of the screen shows a
// change: what a user waits for between pressing a key or a button and seeing its effect,
// compositing and presentation included. Driven line by line from standard input by bench/app_screen.mjs; answers on standard
// output, one line per request.
//   settle X Y W H QUIET_MS LIMIT_MS  waits until the area has not changed for QUIET_MS
//                                     -> "settled" or "restless"
//   key KEYSYM X Y W H LIMIT_MS [X Y W H]...
//                                     presses and releases the key, then polls the areas until
//                                     each has changed -> "changed <microseconds from the press
//                                     to each area's first change>..." or "unchanged"
//   move X Y                          puts the pointer there (root-window coordinates) -> "moved"
//   click BUTTON X Y W H LIMIT_MS     presses and releases the button where the pointer is, then
//                                     polls the area -> as for key
//   snap NAME X Y W H                 keeps the area's picture as it is now under NAME -> "snapped"
//   match NAME LIMIT_MS               polls NAME's area until it shows NAME's picture again
//                                     -> "matched <steady clock in microseconds at that moment>"
//                                     or "unmatched <bytes that still differ, and where>"; a large area is
//                                     read less often, so that the X server's copies of it take
//                                     little of the time of the page being watched
//   keymatch KEYSYM NAME LIMIT_MS     presses and releases the key, then as match -> "matched
//                                     <steady clock at the press> <microseconds from the press>"
// A picture tells a page's final look from the looks on the way to it (a page that paints in
// steps, a text that is written several times), which a first change cannot.
// The area is in root-window coordinates. Polling reads the screen through shared memory, about
// once a millisecond, so that the figure has that resolution and the reads cost little.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Area {
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
};

// One shared-memory image of the area's size, read again on every grab.
class Grabber {
 public:
  Grabber(Display* display, const Area& area) : display_(display), area_(area) {
    const int screen = DefaultScreen(display);
    image_ = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                             ZPixmap, nullptr, &info_, area.width, area.height);
    if (image_ == nullptr) return;
    info_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * image_->height,
                         IPC_CREAT | 0600);
    if (info_.shmid < 0) return;
    info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
    info_.readOnly = False;
    attached_ = info_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display, &info_);
    // Once both sides have attached, the segment goes when the last of them detaches.
    XSync(display, False);
    shmctl(info_.shmid, IPC_RMID, nullptr);
  }

  ~Grabber() {
    if (attached_) XShmDetach(display_, &info_);
    if (info_.shmaddr != nullptr && info_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(info_.shmaddr);
    if (image_ != nullptr) {
      image_->data = nullptr;
      XDestroyImage(image_);
    }
  }

  Grabber(const Grabber&) = delete;
  Grabber& operator=(const Grabber&) = delete;

  bool ok() const { return attached_; }
  size_t row_bytes() const { return image_ == nullptr ? 1 : static_cast<size_t>(image_->bytes_per_line); }

  // The area's pixels as they are now.
  bool grab(std::vector<char>& into) {
    if (!XShmGetImage(display_, DefaultRootWindow(display_), image_, area_.x, area_.y, AllPlanes)) {
      return false;
    }
    into.assign(image_->data, image_->data + static_cast<size_t>(image_->bytes_per_line) * image_->height);
    return true;
  }

 private:
  Display* display_;
  Area area_;
  XImage* image_ = nullptr;
  XShmSegmentInfo info_{};
  bool attached_ = false;
};

void pause_a_moment() { std::this_thread::sleep_for(std::chrono::microseconds(800)); }

std::string settle(Display* display, const Area& area, long quiet_ms, long limit_ms) {
  Grabber grabber(display, area);
  std::vector<char> last;
  std::vector<char> now;
  if (!grabber.ok() || !grabber.grab(last)) return "error grab";
  const auto start = Clock::now();
  auto quiet_since = start;
  while (Clock::now() - start < std::chrono::milliseconds(limit_ms)) {
    pause_a_moment();
    if (!grabber.grab(now)) return "error grab";
    if (now != last) {
      last.swap(now);
      quiet_since = Clock::now();
    } else if (Clock::now() - quiet_since >= std::chrono::milliseconds(quiet_ms)) {
      return "settled";
    }
  }
  return "restless";
}

// Polls the areas from `start` until each differs from its picture in `before`; the answer gives,
// area by area, when it first did.
std::string watch(std::vector<std::unique_ptr<Grabber>>& grabbers, const std::vector<std::vector<char>>& before,
                  Clock::time_point start, long limit_ms) {
  std::vector<long long> changed_at(grabbers.size(), -1);
  size_t unchanged = grabbers.size();
  std::vector<char> now;
  while (Clock::now() - start < std::chrono::milliseconds(limit_ms)) {
    for (size_t i = 0; i < grabbers.size(); ++i) {
      if (changed_at[i] >= 0) continue;
      if (!grabbers[i]->grab(now)) return "error grab";
      if (now != before[i]) {
        changed_at[i] = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        --unchanged;
      }
    }
    if (unchanged == 0) {
      std::string answer = "changed";
      for (const long long micros : changed_at) answer += " " + std::to_string(micros);
      return answer;
    }
    pause_a_moment();
  }
  return "unchanged";
}

// Does `act` (a key or a button through XTEST), then polls the areas until each has changed.
template <typename Act>
std::string act_and_watch(Display* display, const std::vector<Area>& areas, long limit_ms, Act act) {
  std::vector<std::unique_ptr<Grabber>> grabbers;
  std::vector<std::vector<char>> before(areas.size());
  for (size_t i = 0; i < areas.size(); ++i) {
    grabbers.push_back(std::make_unique<Grabber>(display, areas[i]));
    if (!grabbers[i]->ok() || !grabbers[i]->grab(before[i])) return "error grab";
  }
  const auto start = Clock::now();
  act();
  XFlush(display);
  return watch(grabbers, before, start, limit_ms);
}

KeyCode key_code(Display* display, const std::string& keysym) {
  const KeySym sym = XStringToKeysym(keysym.c_str());
  return sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
}

void press_key(Display* display, KeyCode code) {
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XFlush(display);
}

std::string press(Display* display, const std::string& keysym, const std::vector<Area>& areas, long limit_ms) {
  const KeyCode code = key_code(display, keysym);
  if (code == 0) return "error keysym";
  return act_and_watch(display, areas, limit_ms, [&] { press_key(display, code); });
}

long long steady_micros(Clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
}

struct Picture {
  Area area;
  std::vector<char> pixels;
};

// Polls the picture's area from `start` until it shows the picture; the answer is the moment it did.
std::string await_picture(Display* display, const Picture& picture, Clock::time_point start, long limit_ms,
                          Clock::time_point* shown) {
  Grabber grabber(display, picture.area);
  if (!grabber.ok()) return "error grab";
  std::vector<char> now;
  while (true) {
    if (!grabber.grab(now)) return "error grab";
    if (now == picture.pixels) {
      *shown = Clock::now();
      return "matched";
    }
    if (Clock::now() - start >= std::chrono::milliseconds(limit_ms)) break;
    // About a quarter of a megabyte read per millisecond at most.
    const size_t bytes = now.size();
    std::this_thread::sleep_for(std::chrono::microseconds(std::max<size_t>(800, bytes / 256)));
  }
  // How much still differs, and where: the box of the differing pixels in the area.
  size_t differing = 0;
  const size_t row = grabber.row_bytes();
  size_t left = row, right = 0, top = now.size(), bottom = 0;
  for (size_t i = 0; i < now.size() && i < picture.pixels.size(); ++i) {
    if (now[i] == picture.pixels[i]) continue;
    ++differing;
    left = std::min(left, i % row / 4);
    right = std::max(right, i % row / 4);
    top = std::min(top, i / row);
    bottom = std::max(bottom, i / row);
  }
  return "unmatched " + std::to_string(differing) + " bytes, x " + std::to_string(left) + "-" +
         std::to_string(right) + " y " + std::to_string(top) + "-" + std::to_string(bottom);
}

std::string click(Display* display, unsigned button, const Area& area, long limit_ms) {
  return act_and_watch(display, {area}, limit_ms, [&] {
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
  });
}

}  // namespace

int main() {
  std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(nullptr), &XCloseDisplay);
  if (!display) {
    std::fprintf(stderr, "screen-watch: no X display\n");
    return 2;
  }
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XShmQueryExtension(display.get()) ||
      !XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor)) {
    std::fprintf(stderr, "screen-watch: the X server lacks MIT-SHM or XTEST\n");
    return 2;
  }
  std::map<std::string, Picture> pictures;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    Area area;
    std::string answer = "error request";
    if (verb == "settle") {
      long quiet_ms = 0;
      long limit_ms = 0;
      if (words >> area.x >> area.y >> area.width >> area.height >> quiet_ms >> limit_ms &&
          area.width > 0 && area.height > 0) {
        answer = settle(display.get(), area, quiet_ms, limit_ms);
      }
    } else if (verb == "key") {
      std::string keysym;
      long limit_ms = 0;
      if (words >> keysym >> area.x >> area.y >> area.width >> area.height >> limit_ms &&
          area.width > 0 && area.height > 0) {
        std::vector<Area> areas{area};
        Area more;
        while (words >> more.x >> more.y >> more.width >> more.height && more.width > 0 && more.height > 0) {
          areas.push_back(more);
        }
        answer = press(display.get(), keysym, areas, limit_ms);
      }
    } else if (verb == "move") {
      int x = 0;
      int y = 0;
      if (words >> x >> y) {
        XTestFakeMotionEvent(display.get(), DefaultScreen(display.get()), x, y, CurrentTime);
        XSync(display.get(), False);
        answer = "moved";
      }
    } else if (verb == "click") {
      unsigned button = 0;
      long limit_ms = 0;
      if (words >> button >> area.x >> area.y >> area.width >> area.height >> limit_ms && button > 0 &&
          area.width > 0 && area.height > 0) {
        answer = click(display.get(), button, area, limit_ms);
      }
    } else if (verb == "snap") {
      std::string name;
      if (words >> name >> area.x >> area.y >> area.width >> area.height && area.width > 0 && area.height > 0) {
        Grabber grabber(display.get(), area);
        Picture picture{area, {}};
        answer = grabber.ok() && grabber.grab(picture.pixels) ? "snapped" : "error grab";
        if (answer == "snapped") pictures[name] = std::move(picture);
      }
    } else if (verb == "match" || verb == "keymatch") {
      std::string keysym;
      std::string name;
      long limit_ms = 0;
      if ((verb == "match" || words >> keysym) && words >> name >> limit_ms) {
        const auto found = pictures.find(name);
        const KeyCode code = verb == "keymatch" ? key_code(display.get(), keysym) : 0;
        if (found == pictures.end()) {
          answer = "error no picture " + name;
        } else if (verb == "keymatch" && code == 0) {
          answer = "error keysym";
        } else {
          const auto start = Clock::now();
          if (verb == "keymatch") press_key(display.get(), code);
          Clock::time_point shown;
          answer = await_picture(display.get(), found->second, start, limit_ms, &shown);
          if (answer == "matched") {
            answer += verb == "match" ? " " + std::to_string(steady_micros(shown))
                                      : " " + std::to_string(steady_micros(start)) + " " +
                                            std::to_string(steady_micros(shown) - steady_micros(start));
          }
        }
      }
    }
    std::cout << answer << std::endl;
  }
  return 0;
}
