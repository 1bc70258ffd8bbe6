// varnel-recover: command-line front end over the recovery controller (skeleton).
int main() { return 0; }
