#include "app/desktop_notification.h"

#include <gtest/gtest.h>

namespace vok::app {
namespace {

// An operator writes their own record: with a server that reads markup, a link or an image
// in it must show as text, not be followed or fetched.
TEST(DesktopNotificationTest, RecordTextNeverBecomesMarkup) {
  const QString text = "Smith & Sons <img src=\"http://x/\"> <a href=\"x\">y</a>";
  EXPECT_EQ(notificationBody(text, true),
            "Smith &amp; Sons &lt;img src=\"http://x/\"&gt; &lt;a href=\"x\"&gt;y&lt;/a&gt;");
  EXPECT_EQ(notificationBody(text, false), text);
}

}  // namespace
}  // namespace vok::app
