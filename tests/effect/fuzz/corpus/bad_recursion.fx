float F(float x) { return F(x); }
