Texture2D T;
