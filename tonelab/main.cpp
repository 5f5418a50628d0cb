// Tonvale, the tone lab: the program start.
#include "tonelab/TonvaleApp.h"

int main(int argc, char** argv) {
    CTonvaleApp app(argc, argv);
    return app.InitInstance();
}
