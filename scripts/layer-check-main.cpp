// Linked with one layer's whole library and the layers below it only: the link fails when the layer
// uses a symbol of a layer above it. Running it does nothing.
int main() { return 0; }
