// Includes the header named by ARROW_HEADER, compiled with a room's include roots only: it
// builds only where the room links the header's room.
#include ARROW_HEADER

int ArrowCompiles();
int ArrowCompiles() {
    return 0;
}
