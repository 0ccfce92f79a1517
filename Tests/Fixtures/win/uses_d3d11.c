/* Imports d3d11.dll, as a Direct3D 11 game does; it only needs to exist, never to draw. */
#include <d3d11.h>
#include <stdio.h>

int main(void) {
    ID3D11Device* device = NULL;
    HRESULT hr =
        D3D11CreateDevice(NULL, D3D_DRIVER_TYPE_NULL, NULL, 0, NULL, 0, D3D11_SDK_VERSION, &device, NULL, NULL);
    printf("d3d11: %ld\n", (long)hr);
    return 0;
}
