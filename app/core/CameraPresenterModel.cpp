// The presenter of the program owns the real camera model.
#include "CameraPresenter.h"

#include "SampleCameraModel.h"

CCameraPresenter::CCameraPresenter(ICameraView* mainView)
    : CCameraPresenter(mainView, new CCameraModel())
{
}
