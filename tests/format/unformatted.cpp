// Left unformatted on purpose: the format check must refuse it.
int  Answer( ){return 42;}
