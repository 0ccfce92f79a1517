/* Imports d3d9.dll, as a Direct3D 9 game does. */
#include <d3d9.h>
#include <stdio.h>

int main(void) {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    printf("d3d9: %s\n", d3d ? "yes" : "no");
    return 0;
}
