#include "app/menu.h"

#include "app/report.h"

namespace korvel {

void MenuCommand() {
  ShowUsage();
}

}  // namespace korvel
