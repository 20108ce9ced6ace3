#include "robot-libs/utils/address_space.h"

#include <malloc.h>
#include <pthread.h>

namespace tallowin {

void BoundAddressSpace() {
  // Both only fail on a value out of range, and then the defaults stay.
  (void)mallopt(M_ARENA_MAX, kMallocArenas);
  pthread_attr_t attr;
  if (pthread_getattr_default_np(&attr) != 0) return;
  size_t stack = 0;
  if (pthread_attr_getstacksize(&attr, &stack) == 0 && stack > kThreadStackBytes &&
      pthread_attr_setstacksize(&attr, kThreadStackBytes) == 0) {
    (void)pthread_setattr_default_np(&attr);
  }
  pthread_attr_destroy(&attr);
}

}  // namespace tallowin
