/* Times the hotkey from the key press to the result alert on screen, in one process, so that
   no tool's start-up lands in the figure: XTest presses Ctrl+Alt+K, the clock stops at the
   alert's MapNotify, and Return dismisses it before the next press. A first press, not
   counted, waits until the app holds the grab and warms its first alert up. Used by
   scripts/bench-hotkey. Usage: hotkey_probe COUNT [WINDOW_TO_FOCUS_FIRST]
   Prints one line of milliseconds, one figure per press. */

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

enum { kControlL = 0xffe3, kAltL = 0xffe9, kLetterK = 0x006b, kReturn = 0xff0d };

static double nowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* The next event of the given type, or NULL after 5 s. */
static xcb_generic_event_t* waitFor(xcb_connection_t* c, uint8_t type) {
  const double deadline = nowMs() + 5000;
  for (;;) {
    xcb_generic_event_t* event;
    while ((event = xcb_poll_for_event(c)) != NULL) {
      if ((event->response_type & 0x7f) == type) return event;
      free(event);
    }
    const double left = deadline - nowMs();
    if (left <= 0 || xcb_connection_has_error(c)) return NULL;
    struct pollfd fd = {xcb_get_file_descriptor(c), POLLIN, 0};
    poll(&fd, 1, (int)left + 1);
  }
}

static void key(xcb_connection_t* c, xcb_keycode_t code, int press) {
  xcb_test_fake_input(c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME,
                      XCB_NONE, 0, 0, 0);
}

static void sync(xcb_connection_t* c) {
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
}

static void pressHotkey(xcb_connection_t* c, xcb_keycode_t control, xcb_keycode_t alt,
                        xcb_keycode_t letter) {
  key(c, control, 1), key(c, alt, 1), key(c, letter, 1);
  key(c, letter, 0), key(c, alt, 0), key(c, control, 0);
  xcb_flush(c);
}

/* An alert already seen while waiting for something else. */
static xcb_window_t earlyAlert = XCB_NONE;

static int isAlert(const xcb_generic_event_t* event) {
  const xcb_map_notify_event_t* mapped = (const xcb_map_notify_event_t*)event;
  return (event->response_type & 0x7f) == XCB_MAP_NOTIFY && !mapped->override_redirect;
}

/* Until the combination stops reaching a window of our own, nobody grabs it yet. */
static int waitForGrab(xcb_connection_t* c, xcb_window_t root, xcb_keycode_t control,
                       xcb_keycode_t alt, xcb_keycode_t letter) {
  const xcb_window_t own = xcb_generate_id(c);
  const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS;
  xcb_create_window(c, 0, own, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  xcb_map_window(c, own);
  int grabbed = 0;
  for (const double deadline = nowMs() + 10000; !grabbed && nowMs() < deadline;) {
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, own, XCB_CURRENT_TIME);
    pressHotkey(c, control, alt, letter);
    sync(c);
    grabbed = 1;
    xcb_generic_event_t* event;
    while ((event = xcb_poll_for_event(c)) != NULL) {
      const xcb_key_press_event_t* press = (const xcb_key_press_event_t*)event;
      if ((event->response_type & 0x7f) == XCB_KEY_PRESS && press->detail == letter) grabbed = 0;
      if (isAlert(event) && ((xcb_map_notify_event_t*)event)->window != own) {
        earlyAlert = ((xcb_map_notify_event_t*)event)->window;
      }
      free(event);
    }
    if (!grabbed) poll(NULL, 0, 20);
  }
  xcb_destroy_window(c, own);
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT,
                      XCB_CURRENT_TIME);
  xcb_flush(c);
  return grabbed;
}

/* Waits for the alert the last press brings up, dismisses it, and returns when it appeared. */
static double alertAndDismiss(xcb_connection_t* c, xcb_keycode_t enter) {
  xcb_window_t alert = earlyAlert;
  earlyAlert = XCB_NONE;
  while (alert == XCB_NONE) {
    xcb_generic_event_t* event = waitFor(c, XCB_MAP_NOTIFY);
    if (!event) return -1;
    if (isAlert(event)) alert = ((xcb_map_notify_event_t*)event)->window;  /* not a menu */
    free(event);
  }
  const double at = nowMs();
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, alert, XCB_CURRENT_TIME);
  key(c, enter, 1), key(c, enter, 0);
  xcb_flush(c);
  xcb_generic_event_t* gone = waitFor(c, XCB_UNMAP_NOTIFY);
  free(gone);
  return gone ? at : -1;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int count = atoi(argv[1]);
  const xcb_window_t focus = argc > 2 ? (xcb_window_t)strtoul(argv[2], NULL, 0) : XCB_NONE;
  if (count <= 0 || count > 1000) return 2;

  xcb_connection_t* c = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(c)) return 3;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
  xcb_keycode_t* control = xcb_key_symbols_get_keycode(symbols, kControlL);
  xcb_keycode_t* alt = xcb_key_symbols_get_keycode(symbols, kAltL);
  xcb_keycode_t* letter = xcb_key_symbols_get_keycode(symbols, kLetterK);
  xcb_keycode_t* enter = xcb_key_symbols_get_keycode(symbols, kReturn);
  if (!control || !alt || !letter || !enter) return 3;

  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  const char* failure = NULL;
  double* times = calloc((size_t)count, sizeof *times);
  if (!waitForGrab(c, root, *control, *alt, *letter)) {
    failure = "nobody grabbed Ctrl+Alt+K within 10 s";
  } else if (alertAndDismiss(c, *enter) < 0) {  /* the warm-up press */
    failure = "no alert appeared within 5 s of a press";
  }
  for (int i = 0; i < count && !failure; ++i) {
    if (focus != XCB_NONE) {
      xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, focus, XCB_CURRENT_TIME);
      sync(c);
    }
    const double start = nowMs();
    pressHotkey(c, *control, *alt, *letter);
    const double shown = alertAndDismiss(c, *enter);
    if (shown < 0) failure = "no alert appeared within 5 s of a press";
    times[i] = shown - start;
  }
  if (failure) {
    fprintf(stderr, "hotkey_probe: %s\n", failure);
  } else {
    for (int i = 0; i < count; ++i) printf("%s%.1f", i ? " " : "", times[i]);
    printf("\n");
  }
  free(times);
  free(control), free(alt), free(letter), free(enter);
  xcb_key_symbols_free(symbols);
  xcb_disconnect(c);
  return failure ? 1 : 0;
}
