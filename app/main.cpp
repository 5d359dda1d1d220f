// The quelmar executable: the one application object. main() is the
// platform's, which runs this object's InitInstance.
#include "app/score_app.h"

CScoreApp theApp;
