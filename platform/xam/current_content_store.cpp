// The store the content calls use. Alone in its file, so that a test program that links its own
// CurrentContentStore (testing/xam/installed_content_store.h) never pulls it in.
#include "platform/xam/content_store.h"

namespace platform::xam {

ContentStore& CurrentContentStore() { return LocalContentStore(); }

}  // namespace platform::xam
