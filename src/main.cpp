#include "tolvane.h"

int main() {
    return tolvane::run_program();
}
