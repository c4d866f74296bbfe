// The program around one layer linked whole: it links only when every call the layer makes is
// answered by the layer itself, the layers it may use, or the system.
int main() { return 0; }
