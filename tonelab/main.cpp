// Tonvale, the tone lab: the program start.
#include "platform/sound/SoundIdentity.h"
#include "tonelab/TonvaleApp.h"

int main(int argc, char** argv) {
    platform::SetSoundIdentity("乐音试验程序", "tonvale");
    CTonvaleApp app(argc, argv);
    return app.InitInstance();
}
