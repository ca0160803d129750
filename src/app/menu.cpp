#include "app/menu.h"

#include "app/startup.h"

namespace korvel {

void MenuCommand() {
  ShowUsage();
}

}  // namespace korvel
