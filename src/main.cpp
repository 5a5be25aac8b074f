// Program entry: filled in with the run modes once the web server exists.
int main() { return 0; }
